#pragma once
// The process-wide type registry. Registering a type installs its callables in its per-type dispatch caches
// (CachedSerializer<T>, CachedDeserializer<T>), enters it in the global maps through which the boxed front ends
// find it by run-time type or by the type id in the data, and records whether it takes part in inheritance.
// Each registration runs at most once per type (or base/subtype pair): later calls do nothing.
//
// Registrations are meant to run once at start-up, before anything is serialized: the global maps are written
// under per-type locks and read without any (see FastMap).

#include <cstdint>
#include <memory>
#include <mutex>

#include "Pellix.Core/FastMap.h"
#include "Pellix.Core/PellixDelegates.h"
#include "Pellix.Core/Type.h"

namespace Pellix::Core {

template <class T>
class CachedSerializer;
template <class T>
class CachedDeserializer;

class PellixTypeMetadata {
public:
    PellixTypeMetadata() = delete;

    // The boxed deserializers of one type, shared by Deserializers and TypeIdToDeserializer: plain functions (the
    // type's cache is all they need), so a boxed read per element costs one call into them.
    struct DeserializerPair {
        Boxed (*Deserialize)(Reader& reader);
        void (*DeserializeRef)(Boxed& value, Reader& reader);
    };
    using DeserializerPairPtr = std::shared_ptr<const DeserializerPair>;

    // Handles of the types registered with hasBaseType; only presence matters.
    static FastMap<TypeHandle, bool>& HasBaseTypeMap() { return State().HasBaseTypeMap; }
    static std::mutex& HasBaseTypeLock() { return State().HasBaseTypeLock; }
    static FastMap<TypeHandle, SerializeDelegateBoxed>& Serializers() { return State().Serializers; }
    static FastMap<TypeHandle, DeserializerPairPtr>& Deserializers() { return State().Deserializers; }
    static FastMap<std::int32_t, DeserializerPairPtr>& TypeIdToDeserializer() { return State().TypeIdToDeserializer; }

    // One lock and flag per registered type, or per base/subtype pair.
    struct Registration {
        std::mutex Lock;
        bool Registered = false;
    };
    template <class T>
    struct SerializerRegistration {
        static Registration& Record() {
            static Registration record;
            return record;
        }
    };
    template <class T>
    struct DeserializerRegistration {
        static Registration& Record() {
            static Registration record;
            return record;
        }
    };
    template <class TBase, class TSub>
    struct SubTypeSerializerRegistration {
        static Registration& Record() {
            static Registration record;
            return record;
        }
    };
    template <class TBase, class TSub>
    struct SubTypeDeserializerRegistration {
        static Registration& Record() {
            static Registration record;
            return record;
        }
    };

    template <class T>
    static void RegisterSerializer(SerializeDelegate<T> serializer, SerializeDelegate<T> optimalSerializer,
                                   bool hasBaseType) {
        Registration& record = SerializerRegistration<T>::Record();
        std::lock_guard lock(record.Lock);
        if (record.Registered) {
            return;
        }
        const TypeHandle handle = Type::Of<T>().Handle();
        // Before the cache is first used: it reads the base-type map once, when it is created.
        if (hasBaseType) {
            AddHasBaseType(handle);
        }
        CachedSerializer<T>::SetSerializer(std::move(serializer), std::move(optimalSerializer));
        Serializers().Add(handle, SerializeDelegateBoxed(&CachedSerializer<T>::SerializeBoxed));
        record.Registered = true;
    }

    template <class T>
    static void RegisterDeserializer(std::int32_t typeId, DeserializeDelegate<T> deserializer,
                                     DeserializeDelegateRef<T> deserializerRef,
                                     DeserializeDelegate<T> optimalDeserializer,
                                     DeserializeDelegateRef<T> optimalDeserializerRef, bool hasBaseType) {
        Registration& record = DeserializerRegistration<T>::Record();
        std::lock_guard lock(record.Lock);
        if (record.Registered) {
            return;
        }
        const TypeHandle handle = Type::Of<T>().Handle();
        if (hasBaseType) {
            AddHasBaseType(handle);
        }
        CachedDeserializer<T>::SetDeserializer(typeId, std::move(deserializer), std::move(deserializerRef),
                                               std::move(optimalDeserializer), std::move(optimalDeserializerRef));
        auto pair = std::make_shared<const DeserializerPair>(
            DeserializerPair{static_cast<Boxed (*)(Reader&)>(&CachedDeserializer<T>::DeserializeBoxed),
                             static_cast<void (*)(Boxed&, Reader&)>(&CachedDeserializer<T>::DeserializeBoxed)});
        Deserializers().Add(handle, pair);
        if (typeId != -1) {
            TypeIdToDeserializer().Add(typeId, pair);
        }
        record.Registered = true;
    }

    // Whether the type was registered with hasBaseType by either registration. Takes no lock.
    static bool HasBaseType(Type type) { return HasBaseTypeMap().Find(type.Handle()) != nullptr; }

    template <class TBase, class TSub>
    static void RecordSubTypeSerializer(SerializeDelegate<TSub> subTypeSerializer) {
        Registration& record = SubTypeSerializerRegistration<TBase, TSub>::Record();
        std::lock_guard lock(record.Lock);
        if (!record.Registered) {
            CachedSerializer<TBase>::template AddSubTypeSerializer<TSub>(std::move(subTypeSerializer));
            record.Registered = true;
        }
    }

    template <class TBase, class TSub>
    static void RecordSubTypeDeserializer(std::int32_t subTypeId, DeserializeDelegate<TSub> subTypeDeserializer,
                                          DeserializeDelegateRef<TSub> subTypeDeserializerRef) {
        Registration& record = SubTypeDeserializerRegistration<TBase, TSub>::Record();
        std::lock_guard lock(record.Lock);
        if (!record.Registered) {
            CachedDeserializer<TBase>::template AddSubTypeDeserializer<TSub>(subTypeId, std::move(subTypeDeserializer),
                                                                             std::move(subTypeDeserializerRef));
            record.Registered = true;
        }
    }

private:
    struct Maps {
        FastMap<TypeHandle, bool> HasBaseTypeMap{16};
        std::mutex HasBaseTypeLock;
        FastMap<TypeHandle, SerializeDelegateBoxed> Serializers{16};
        FastMap<TypeHandle, DeserializerPairPtr> Deserializers{16};
        FastMap<std::int32_t, DeserializerPairPtr> TypeIdToDeserializer{16};
    };

    static Maps& State();
    static void AddHasBaseType(TypeHandle handle);
};

}  // namespace Pellix::Core

#include "Pellix.Core/CachedDeserializer.h"
#include "Pellix.Core/CachedSerializer.h"
