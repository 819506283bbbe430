#pragma once
// The six serializer callables. Each is an immutable callable shared freely; the registry keeps them for the
// life of the process. The plain deserializer's result parameter is output only (it is assigned whatever it
// held); the in-place one receives an existing value to fill or replace.

#include <functional>

#include "Pellix.Core/Boxed.h"
#include "Pellix.Core/Reader.h"
#include "Pellix.Core/Writer.h"

namespace Pellix::Core {

template <class TVal>
using SerializeDelegate = std::function<void(const TVal& value, Writer& writer)>;

template <class T>
using DeserializeDelegate = std::function<void(T& result, Reader& reader)>;

template <class T>
using DeserializeDelegateRef = std::function<void(T& value, Reader& reader)>;

using SerializeDelegateBoxed = std::function<void(const Boxed& value, Writer& writer)>;

using DeserializeDelegateBoxed = std::function<Boxed(Reader& reader)>;

using DeserializeDelegateRefBoxed = std::function<void(Boxed& value, Reader& reader)>;

}  // namespace Pellix::Core
