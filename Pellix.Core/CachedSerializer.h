#pragma once
// Per-type entry point of typed writes. For each write it decides whether T is copied as raw bytes, whether the
// registered fast serializer applies, or whether the value's run-time type may be a subtype of T, in which case
// the subtype's serializer is chosen by the value's type handle: own handle, single-subtype shortcut, the
// writer's one-entry cache, then the map. The chosen serializer writes the whole value, type id included.
//
// T is the C++ type as the registry knows it: std::shared_ptr<C> for class objects (polymorphic when C has
// virtual functions and is not final), any other type as a value type.

#include <cstdint>
#include <string>

#include "Pellix.Core/FastMap.h"
#include "Pellix.Core/Internal/TypeTraits.h"
#include "Pellix.Core/PellixDelegates.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/PellixHelper.h"
#include "Pellix.Core/PellixTypeMetadata.h"
#include "Pellix.Core/PlainValue.h"
#include "Pellix.Core/Type.h"
#include "Pellix.Core/TypeCollector.h"
#include "Pellix.Core/Writer.h"

namespace Pellix::Core {

template <class T>
class CachedSerializer {
    using Entry = Internal::DispatchEntry<SerializeDelegate<T>>;
    static constexpr const void* Owner = &Internal::OwnerTag<CachedSerializer<T>>;

public:
    CachedSerializer() = delete;

    // Called by PellixTypeMetadata::RegisterSerializer only.
    static void SetSerializer(SerializeDelegate<T> serializer, SerializeDelegate<T> optimalSerializer) {
        State& state = S();
        state._serializer = std::move(serializer);
        state._optimalSerializer = std::move(optimalSerializer);
    }

    // Called by PellixTypeMetadata::RecordSubTypeSerializer only. TSub is std::shared_ptr<D>, D derived from T's
    // class.
    template <class TSub>
    static void AddSubTypeSerializer(SerializeDelegate<TSub> serializer) {
        SubTypeSerializerWrapper<TSub>::SubSerializer() = std::move(serializer);
        S().SubTypeSerializers.Add(Type::Of<TSub>().Handle(),
                                   new Entry(Owner, &SubTypeSerializerWrapper<TSub>::SerializeWrapper));
    }

    static void Serialize(const T& val, Writer& writer) {
        const State& state = S();
        if constexpr (PlainValue<T>) {
            if (state.IsSimpleType) {
                writer.UnsafeWrite(val);
                return;
            }
        }
        if (state._optimalSerializer) {
            state._optimalSerializer(val, writer);
            return;
        }
        SerializePolymorphic(val, writer);
    }

    static void SerializePolymorphic(const T& val, Writer& writer) {
        const State& state = S();
        if constexpr (!Internal::IsSealed<T>) {
            if (state.SubTypeSerializers.Count() != 0) {
                if (!val) {
                    writer.UnsafeWrite(TypeCollector::Null);
                    return;
                }
                const TypeHandle handle = Type::OfValue(val).Handle();
                if (handle != state.OwnHandle) {
                    ChooseSubTypeSerializer(state, handle, val, writer)->Callable(val, writer);
                    return;
                }
            }
        }
        if (!state._serializer) {
            throw SerializerError(PellixHelper::GetRegistrationErrorMessage(Type::Of<T>()));
        }
        state._serializer(val, writer);
    }

    // The target of the boxed serializer the registry builds for T: always T's own serializer.
    static void SerializeBoxed(const Boxed& value, Writer& writer) {
        const State& state = S();
        if (!state._serializer) {
            throw SerializerError(PellixHelper::GetRegistrationErrorMessage(Type::Of<T>()));
        }
        if (value.IsNull()) {
            state._serializer(T{}, writer);
            return;
        }
        value.VisitLent<T>([&](const T& unboxed) { state._serializer(unboxed, writer); });
    }

    // The computed flags, fixed when the state is created.
    static bool IsSimpleType() { return S().IsSimpleType; }
    static bool HasBaseType() { return S().HasBaseType; }
    static constexpr bool IsSealed = Internal::IsSealed<T>;
    static constexpr bool IsReferenceOrContainsReferences = Internal::IsReferenceOrContainsReferences<T>;
    static std::int32_t SubTypeCount() { return S().SubTypeSerializers.Count(); }

    template <class TSub>
    class SubTypeSerializerWrapper {
        static_assert(Internal::IsSharedObject<TSub>, "a subtype of a class is a class held by std::shared_ptr");
        using D = typename Internal::SharedObjectTraits<TSub>::Class;

    public:
        static constexpr bool IsValueType = Internal::IsValueType<TSub>;

        static SerializeDelegate<TSub>& SubSerializer() {
            static SerializeDelegate<TSub> serializer;
            return serializer;
        }

        // Called only for values whose run-time type is exactly TSub.
        static void SerializeWrapper(const T& val, Writer& writer) {
            if constexpr (requires { static_cast<D*>(val.get()); }) {
                SubSerializer()(std::static_pointer_cast<D>(val), writer);
            } else {
                SubSerializer()(std::dynamic_pointer_cast<D>(val), writer);
            }
        }
    };

private:
    struct State {
        SerializeDelegate<T> _optimalSerializer;
        SerializeDelegate<T> _serializer;
        FastMap<TypeHandle, const Entry*> SubTypeSerializers{16};
        TypeHandle OwnHandle = Type::Of<T>().Handle();
        bool HasBaseType = PellixTypeMetadata::HasBaseType(Type::Of<T>());
        bool IsSimpleType = PlainValue<T> && !Internal::IsReferenceOrContainsReferences<T> && !HasBaseType;
    };

    // Created at first use; never destroyed (serializers may run until the process ends).
    static State& S() {
        static State& state = *new State();
        return state;
    }

    static const Entry* ChooseSubTypeSerializer(const State& state, TypeHandle handle, const T& val, Writer& writer) {
        const auto& map = state.SubTypeSerializers;
        if (map.Count() == 1 && map.Keys()[0] == handle) {
            return map.Values()[0];
        }
        const auto* cached = static_cast<const Internal::DispatchEntryBase*>(writer.CachedSerializer);
        if (cached != nullptr && static_cast<TypeHandle>(writer.CachedTypeHandle) == handle && cached->Owner == Owner) {
            return static_cast<const Entry*>(cached);
        }
        if (const Entry* const* found = map.Find(handle)) {
            writer.CachedSerializer = static_cast<const Internal::DispatchEntryBase*>(*found);
            writer.CachedTypeHandle = static_cast<std::uintptr_t>(handle);
            return *found;
        }
        throw SerializerError("Serializer not found for type " + Type::OfValue(val).FullName());
    }
};

}  // namespace Pellix::Core
