#pragma once
// Per-type entry point of typed reads, in two families: the plain one makes a new value, the in-place one (Ref)
// receives the caller's value, may fill it and may replace it. For each read it decides whether T is copied as
// raw bytes, whether the registered fast deserializer applies, or whether the data may hold a subtype: then it
// peeks the type id heading the value (without consuming it) and picks the deserializer: own id, single-subtype
// shortcut, the reader's one-entry cache, then the map. The chosen deserializer reads the id itself.
//
// T is the C++ type as the registry knows it (see CachedSerializer.h).

#include <climits>
#include <cstdint>
#include <string>

#include "Pellix.Core/FastMap.h"
#include "Pellix.Core/Internal/TypeTraits.h"
#include "Pellix.Core/PellixDelegates.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/PellixHelper.h"
#include "Pellix.Core/PellixTypeMetadata.h"
#include "Pellix.Core/PlainValue.h"
#include "Pellix.Core/Reader.h"
#include "Pellix.Core/Type.h"
#include "Pellix.Core/TypeCollector.h"

namespace Pellix::Core {

template <class T>
class CachedDeserializer {
    using Entry = Internal::DispatchEntry<DeserializeDelegate<T>>;
    using RefEntry = Internal::DispatchEntry<DeserializeDelegateRef<T>>;
    struct RefFamily;
    static constexpr const void* Owner = &Internal::OwnerTag<CachedDeserializer<T>>;
    static constexpr const void* RefOwner = &Internal::OwnerTag<RefFamily>;
    static constexpr std::int32_t NoSingleSubType = INT32_MIN;

public:
    CachedDeserializer() = delete;

    // Called by PellixTypeMetadata::RegisterDeserializer only.
    static void SetDeserializer(std::int32_t typeId, DeserializeDelegate<T> deserializer,
                                DeserializeDelegateRef<T> deserializerRef, DeserializeDelegate<T> optimalDeserializer,
                                DeserializeDelegateRef<T> optimalDeserializerRef) {
        State& state = S();
        state._typeId = typeId;
        state._deserializer = std::move(deserializer);
        state._deserializerRef = std::move(deserializerRef);
        state._optimalDeserializer = std::move(optimalDeserializer);
        state._optimalDeserializerRef = std::move(optimalDeserializerRef);
        state.SubTypeDeserializers.Add(typeId, new Entry(Owner, state._deserializer));
        state.SubTypeDeserializerRefs.Add(typeId, new RefEntry(RefOwner, state._deserializerRef));
        state._singleSubTypeId = NoSingleSubType;
        state._singleSubTypeDeserializer = nullptr;
        state._singleSubTypeDeserializerRef = nullptr;
    }

    // Called by PellixTypeMetadata::RecordSubTypeDeserializer only. TSub is std::shared_ptr<D>, D derived from
    // T's class.
    template <class TSub>
    static void AddSubTypeDeserializer(std::int32_t subTypeId, DeserializeDelegate<TSub> deserializer,
                                       DeserializeDelegateRef<TSub> deserializerRef) {
        using Wrapper = SubTypeDeserializerWrapper<TSub>;
        Wrapper::OutDeserializer() = std::move(deserializer);
        Wrapper::RefDeserializer() = std::move(deserializerRef);
        State& state = S();
        const auto* entry = new Entry(Owner, &Wrapper::DeserializeOutWrapper);
        const auto* refEntry = new RefEntry(RefOwner, &Wrapper::DeserializeRefWrapper);
        state.SubTypeDeserializers.Add(subTypeId, entry);
        state.SubTypeDeserializerRefs.Add(subTypeId, refEntry);
        // The shortcut exists only for T's own entry plus exactly one subtype added after it.
        if (state.SubTypeDeserializers.Count() == 2) {
            state._singleSubTypeId = subTypeId;
            state._singleSubTypeDeserializer = entry;
            state._singleSubTypeDeserializerRef = refEntry;
        } else {
            state._singleSubTypeId = NoSingleSubType;
            state._singleSubTypeDeserializer = nullptr;
            state._singleSubTypeDeserializerRef = nullptr;
        }
    }

    static void Deserialize(T& value, Reader& reader) {
        const State& state = S();
        if constexpr (PlainValue<T>) {
            if (state.IsSimpleType) {
                reader.UnsafeRead(value);
                return;
            }
        }
        if (state._optimalDeserializer) {
            state._optimalDeserializer(value, reader);
            return;
        }
        DeserializePolymorphic(value, reader);
    }

    static void DeserializeRef(T& value, Reader& reader) {
        const State& state = S();
        if constexpr (PlainValue<T>) {
            if (state.IsSimpleType) {
                reader.UnsafeRead(value);
                return;
            }
        }
        if (state._optimalDeserializerRef) {
            state._optimalDeserializerRef(value, reader);
            return;
        }
        DeserializeRefPolymorphic(value, reader);
    }

    static void DeserializePolymorphic(T& value, Reader& reader) {
        const State& state = S();
        Dispatch(value, reader, state.SubTypeDeserializers, state._singleSubTypeDeserializer, Owner,
                 reader.CachedTypeId, reader.CachedDeserializer, state._deserializer);
    }

    static void DeserializeRefPolymorphic(T& value, Reader& reader) {
        const State& state = S();
        Dispatch(value, reader, state.SubTypeDeserializerRefs, state._singleSubTypeDeserializerRef, RefOwner,
                 reader.CachedTypeIdRef, reader.CachedDeserializerRef, state._deserializerRef);
    }

    // The targets of the boxed deserializers the registry builds for T.
    static Boxed DeserializeBoxed(Reader& reader) {
        T value{};
        Deserialize(value, reader);
        return Boxed(std::move(value));
    }

    // In place: the caller's boxed value must be a T; the result replaces it.
    static void DeserializeBoxed(Boxed& value, Reader& reader) {
        std::optional<T> unboxed;
        if (!value.Visit<T>([&](const T& current) { unboxed.emplace(current); })) {
            ThrowInvalidCast(value.GetType());
        }
        DeserializeRef(*unboxed, reader);
        value = Boxed(std::move(*unboxed));
    }

    static bool IsSimpleType() { return S().IsSimpleType; }
    static bool HasBaseType() { return S().HasBaseType; }
    static constexpr bool IsSealed = Internal::IsSealed<T>;
    static constexpr bool IsReferenceOrContainsReferences = Internal::IsReferenceOrContainsReferences<T>;
    static std::int32_t TypeId() { return S()._typeId; }
    static std::int32_t EntryCount() { return S().SubTypeDeserializers.Count(); }
    // The id served without a lookup, INT32_MIN when there is none.
    static std::int32_t SingleSubTypeId() { return S()._singleSubTypeId; }

    template <class TSub>
    class SubTypeDeserializerWrapper {
        static_assert(Internal::IsSharedObject<TSub>, "a subtype of a class is a class held by std::shared_ptr");
        using D = typename Internal::SharedObjectTraits<TSub>::Class;

    public:
        static constexpr bool IsValueType = Internal::IsValueType<TSub>;

        static DeserializeDelegate<TSub>& OutDeserializer() {
            static DeserializeDelegate<TSub> deserializer;
            return deserializer;
        }
        static DeserializeDelegateRef<TSub>& RefDeserializer() {
            static DeserializeDelegateRef<TSub> deserializer;
            return deserializer;
        }

        static void DeserializeOutWrapper(T& value, Reader& reader) {
            TSub result;
            OutDeserializer()(result, reader);
            value = std::move(result);
        }

        // The caller's value is handed on when it is null or a TSub; a value of another type is left alone and
        // replaced by what the subtype's deserializer makes from an empty slot.
        static void DeserializeRefWrapper(T& value, Reader& reader) {
            TSub slot = std::dynamic_pointer_cast<D>(value);
            RefDeserializer()(slot, reader);
            value = std::move(slot);
        }
    };

private:
    struct State {
        std::int32_t _typeId = -1;
        DeserializeDelegate<T> _deserializer;
        DeserializeDelegateRef<T> _deserializerRef;
        DeserializeDelegate<T> _optimalDeserializer;
        DeserializeDelegateRef<T> _optimalDeserializerRef;
        FastMap<std::int32_t, const Entry*> SubTypeDeserializers{16};
        FastMap<std::int32_t, const RefEntry*> SubTypeDeserializerRefs{16};
        std::int32_t _singleSubTypeId = NoSingleSubType;
        const Entry* _singleSubTypeDeserializer = nullptr;
        const RefEntry* _singleSubTypeDeserializerRef = nullptr;
        bool HasBaseType = PellixTypeMetadata::HasBaseType(Type::Of<T>());
        bool IsSimpleType = PlainValue<T> && !Internal::IsReferenceOrContainsReferences<T> && !HasBaseType;
    };

    // Created at first use; never destroyed (deserializers may run until the process ends).
    static State& S() {
        static State& state = *new State();
        return state;
    }

    // Single subtype, then the reader's cache, then the map (which refreshes the cache).
    // The polymorphic read shared by the new-value and the in-place path: 00 00 00 00 is null, another
    // registered type's id goes to that subtype's entry, and T's own id (or a single registered type) to T's
    // own deserializer.
    template <class E, class Delegate>
    static void Dispatch(T& value, Reader& reader, const FastMap<std::int32_t, const E*>& subTypes, const E* single,
                         const void* owner, std::int32_t& cachedId, const void*& cached, const Delegate& own) {
        if constexpr (!Internal::IsSealed<T>) {
            if (subTypes.Count() != 1) {
                std::int32_t id = 0;
                reader.Peak(id);
                if (id == TypeCollector::Null) {
                    value = T{};
                    reader.Advance(4);
                    return;
                }
                if (id != S()._typeId) {
                    Choose<E>(subTypes, id, S()._singleSubTypeId, single, owner, cachedId, cached)
                        ->Callable(value, reader);
                    return;
                }
            }
        }
        if (!own) {
            throw SerializerError(PellixHelper::GetRegistrationErrorMessage(Type::Of<T>()));
        }
        own(value, reader);
    }

    template <class E>
    static const E* Choose(const FastMap<std::int32_t, const E*>& map, std::int32_t id, std::int32_t singleId,
                           const E* single, const void* owner, std::int32_t& cachedId, const void*& cached) {
        if (id == singleId && single != nullptr) {
            return single;
        }
        const auto* cachedEntry = static_cast<const Internal::DispatchEntryBase*>(cached);
        if (id == cachedId && cachedEntry != nullptr && cachedEntry->Owner == owner) {
            return static_cast<const E*>(cachedEntry);
        }
        if (const E* const* found = map.Find(id)) {
            cachedId = id;
            cached = static_cast<const Internal::DispatchEntryBase*>(*found);
            return *found;
        }
        throw SerializerError("Deserializer not found for type with id " + std::to_string(id));
    }

    [[noreturn]] static void ThrowInvalidCast(Type actual) {
        throw InvalidCastError("Cannot cast " + (actual ? actual.FullName() : std::string("null")) + " to " +
                               Type::Of<T>().FullName());
    }
};

} // namespace Pellix::Core
