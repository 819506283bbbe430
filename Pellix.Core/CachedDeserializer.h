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
    // DeserializeDelegate<T> and DeserializeDelegateRef<T> are one callable type; the families differ in their
    // owner tag, their entries and the reader cache they use.
    using Delegate = DeserializeDelegate<T>;
    using Entry = Internal::DispatchEntry<Delegate>;
    struct RefFamily;
    static constexpr std::int32_t NoSingleSubType = INT32_MIN;

    // One family's dispatch: T's own deserializer, the registered entries by type id (T's own included), the
    // single-subtype shortcut, and the Reader's one-entry cache it uses.
    struct Family {
        Family(const void* owner, std::int32_t Reader::*cachedId, const void* Reader::*cached) noexcept
            : Owner(owner), CachedId(cachedId), Cached(cached) {}

        const void* Owner;
        std::int32_t Reader::*CachedId;
        const void* Reader::*Cached;
        Delegate Own;
        Delegate Optimal;
        // Optimal's target when it is a plain function (what generated code registers), called without the
        // std::function's own indirection; null otherwise.
        void (*OptimalFunction)(T&, Reader&) = nullptr;
        FastMap<std::int32_t, const Entry*> Entries{16};
        std::int32_t SingleSubTypeId = NoSingleSubType;
        const Entry* SingleSubType = nullptr;

        // The shortcut exists only for T's own entry plus exactly one subtype added after it.
        void Add(std::int32_t typeId, Delegate callable, bool isSubType) {
            const auto* entry = new Entry(Owner, std::move(callable));
            Entries.Add(typeId, entry);
            const bool single = isSubType && Entries.Count() == 2;
            SingleSubTypeId = single ? typeId : NoSingleSubType;
            SingleSubType = single ? entry : nullptr;
        }
    };

public:
    CachedDeserializer() = delete;

    // Called by PellixTypeMetadata::RegisterDeserializer only.
    static void SetDeserializer(std::int32_t typeId, DeserializeDelegate<T> deserializer,
                                DeserializeDelegateRef<T> deserializerRef, DeserializeDelegate<T> optimalDeserializer,
                                DeserializeDelegateRef<T> optimalDeserializerRef) {
        State& state = S();
        state._typeId = typeId;
        SetOwn(state.Plain, typeId, std::move(deserializer), std::move(optimalDeserializer));
        SetOwn(state.InPlace, typeId, std::move(deserializerRef), std::move(optimalDeserializerRef));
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
        state.Plain.Add(subTypeId, &Wrapper::DeserializeOutWrapper, true);
        state.InPlace.Add(subTypeId, &Wrapper::DeserializeRefWrapper, true);
    }

    static void Deserialize(T& value, Reader& reader) {
        const State& state = S();
        if constexpr (PlainValue<T>) {
            if (state.IsSimpleType) {
                reader.UnsafeRead(value);
                return;
            }
        }
        if (state.Plain.OptimalFunction != nullptr) {
            state.Plain.OptimalFunction(value, reader);
            return;
        }
        if (state.Plain.Optimal) {
            state.Plain.Optimal(value, reader);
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
        if (state.InPlace.OptimalFunction != nullptr) {
            state.InPlace.OptimalFunction(value, reader);
            return;
        }
        if (state.InPlace.Optimal) {
            state.InPlace.Optimal(value, reader);
            return;
        }
        DeserializeRefPolymorphic(value, reader);
    }

    static void DeserializePolymorphic(T& value, Reader& reader) { Dispatch(value, reader, S().Plain); }

    static void DeserializeRefPolymorphic(T& value, Reader& reader) { Dispatch(value, reader, S().InPlace); }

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
    static std::int32_t EntryCount() { return S().Plain.Entries.Count(); }
    // The id served without a lookup, INT32_MIN when there is none.
    static std::int32_t SingleSubTypeId() { return S().Plain.SingleSubTypeId; }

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
        Family Plain{&Internal::OwnerTag<CachedDeserializer<T>>, &Reader::CachedTypeId, &Reader::CachedDeserializer};
        Family InPlace{&Internal::OwnerTag<RefFamily>, &Reader::CachedTypeIdRef, &Reader::CachedDeserializerRef};
        bool HasBaseType = PellixTypeMetadata::HasBaseType(Type::Of<T>());
        bool IsSimpleType = PlainValue<T> && !Internal::IsReferenceOrContainsReferences<T> && !HasBaseType;
    };

    // Created at first use; never destroyed (deserializers may run until the process ends).
    static State& S() {
        static State& state = *new State();
        return state;
    }

    static void SetOwn(Family& family, std::int32_t typeId, Delegate own, Delegate optimal) {
        family.Own = std::move(own);
        family.Optimal = std::move(optimal);
        const auto* function = family.Optimal.template target<void (*)(T&, Reader&)>();
        family.OptimalFunction = function != nullptr ? *function : nullptr;
        family.Add(typeId, family.Own, false);
    }

    // The polymorphic read shared by the new-value and the in-place family: 00 00 00 00 is null, another
    // registered type's id goes to that subtype's entry, and T's own id (or a single registered type) to T's
    // own deserializer.
    static void Dispatch(T& value, Reader& reader, const Family& family) {
        if constexpr (!Internal::IsSealed<T>) {
            if (family.Entries.Count() != 1) {
                std::int32_t id = 0;
                reader.Peak(id);
                if (id == TypeCollector::Null) {
                    value = T{};
                    reader.Advance(4);
                    return;
                }
                if (id != S()._typeId) {
                    Choose(family, id, reader)->Callable(value, reader);
                    return;
                }
            }
        }
        if (!family.Own) {
            throw SerializerError(PellixHelper::GetRegistrationErrorMessage(Type::Of<T>()));
        }
        family.Own(value, reader);
    }

    // The single subtype, then the reader's cache, then the map (which refreshes the cache).
    static const Entry* Choose(const Family& family, std::int32_t id, Reader& reader) {
        if (id == family.SingleSubTypeId && family.SingleSubType != nullptr) {
            return family.SingleSubType;
        }
        std::int32_t& cachedId = reader.*family.CachedId;
        const void*& cached = reader.*family.Cached;
        const auto* cachedEntry = static_cast<const Internal::DispatchEntryBase*>(cached);
        if (id == cachedId && cachedEntry != nullptr && cachedEntry->Owner == family.Owner) {
            return static_cast<const Entry*>(cachedEntry);
        }
        if (const Entry* const* found = family.Entries.Find(id)) {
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

}  // namespace Pellix::Core
