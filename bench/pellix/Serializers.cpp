// Whole-value serialization against msgpack-cxx, cereal (binary archive) and Protocol Buffers (the messages of
// Workloads.proto), each workload in both directions: a list of 10,000 ASCII strings (the assembly-list form), a
// vector of 1,000,000 int32, and an array of 10,000 boxed polymorphic objects of three subtypes. Pellix goes
// through its typed front end (pooled buffer, new byte array); BM_Serialize/Pellix/* and BM_Deserialize/Pellix/*
// also report the allocations of one call once the pool is warm. BM_SerializeInto and BM_DeserializeInto reuse the
// caller's buffer or value, where each library offers that.
//
// The list of strings and the array of boxed values are the launcher's own built-in types, written and read by
// its generated serializers (Runtime/PellixGen); the int32 vector and the three shape classes are registered here
// in the shapes the code generator emits for such types. Protocol Buffers reads into its own message objects (the
// shapes as a oneof per element), on the heap without an arena, as plain use of the generated classes does.

#include <benchmark/benchmark.h>
#include <cereal/archives/binary.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <msgpack.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixSerializer.h"
#include "Pellix.Core/PellixTypeMetadata.h"
#include "Runtime/PellixGen/BuiltInTypes.h"
#include "Runtime/PellixGen/Deserializer.h"
#include "Runtime/PellixGen/PellixBuiltInTypesRegistration.h"
#include "Runtime/PellixGen/Serializer.h"
#include "bench/pellix/AllocationCounter.h"
#include "Workloads.pb.h"  // generated into the build tree from bench/pellix/Workloads.proto

namespace {

using Pellix::Core::Boxed;
using Pellix::Core::PellixDeserializer;
using Pellix::Core::PellixSerializer;
using Pellix::Core::PellixTypeMetadata;
using Pellix::Core::Reader;
using Pellix::Core::Writer;

using Kelvane::Core::PellixGen::BoxedArray;
using Kelvane::Core::PellixGen::StringList;
using Int32Vector = std::optional<std::vector<std::int32_t>>;

// ---- the polymorphic objects ----

struct Shape {
    // Besides deletion through the base, the virtual destructor makes the type polymorphic, which
    // the dynamic_cast chains below and cereal's handling of shared_ptr<Shape> depend on.
    virtual ~Shape() = default;
    std::int32_t Layer = 0;
    template <class Archive>
    void serialize(Archive& archive) {
        // One function serves both directions: an output archive reads the member, an input
        // archive assigns it.
        archive(Layer);
    }
};
struct Circle final : Shape {
    double Radius = 0;
    template <class Archive>
    void serialize(Archive& archive) {
        // The base goes first, so Layer precedes the subtype's own members in the stream. As the
        // same call both writes and reads, the order cannot drift apart between directions.
        archive(cereal::base_class<Shape>(this), Radius);
    }
};
struct Rect final : Shape {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    template <class Archive>
    void serialize(Archive& archive) {
        archive(cereal::base_class<Shape>(this), Width, Height);
    }
};
struct Label final : Shape {
    std::string Text;
    template <class Archive>
    void serialize(Archive& archive) {
        archive(cereal::base_class<Shape>(this), Text);
    }
};

}  // namespace

// Stands outside the unnamed namespace because the macros open namespace cereal themselves, and
// after the archive include because they bind each type to the archives known at this point.
// Without a registration, saving a shared_ptr<Shape> that points to that subtype throws.
CEREAL_REGISTER_TYPE(Circle)
CEREAL_REGISTER_TYPE(Rect)
CEREAL_REGISTER_TYPE(Label)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Shape, Circle)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Shape, Rect)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Shape, Label)

namespace {

// ---- Pellix serializers, as generated ----

void WriteInt32Vector(const Int32Vector& values, Writer& writer) { writer.Write(values); }
// Handles an empty and a filled target alike, so it is registered below for all four reading
// slots.
void ReadInt32Vector(Int32Vector& values, Reader& reader) { reader.Read(values); }

// Holds both halves of the format of one subtype. The order is Id, Layer, then the subtype's
// members, and Serialize and Deserialize have to keep to it together. With Id as a template
// argument, each subtype gets plain static functions whose addresses can be registered.
template <class X, std::int32_t Id>
struct ShapeMembers {
    // Needs a non-null pointer, as the members are read straight away; no marker for null is
    // written here.
    static void Serialize(const std::shared_ptr<X>& value, Writer& writer) {
        if constexpr (std::is_same_v<X, Circle>) {
            writer.UnsafeWrite(Id, value->Layer, value->Radius);
        } else if constexpr (std::is_same_v<X, Rect>) {
            writer.UnsafeWrite(Id, value->Layer, value->Width, value->Height);
        } else {
            // The members of fixed size go out in one call; the text has no fixed size and follows
            // through the ordinary Write.
            writer.UnsafeWrite(Id, value->Layer);
            writer.Write(value->Text);
        }
    }
    static void Deserialize(std::shared_ptr<X>& value, Reader& reader) {
        // The reader still stands on the Id that Serialize wrote. It is stepped over without
        // comparison, because the choice of this function has already settled the type.
        reader.Advance(4);
        // An object passed in is refilled in place, and a new one is made just for an empty
        // pointer. That lets the same function serve reads into new and into existing values.
        if (!value) {
            value = reader.MakeObject<X>();
        }
        reader.Read(value->Layer);
        if constexpr (std::is_same_v<X, Circle>) {
            reader.Read(value->Radius);
        } else if constexpr (std::is_same_v<X, Rect>) {
            reader.Read(value->Width);
            reader.Read(value->Height);
        } else {
            // A string can come back as null, which the member cannot hold, so null turns into an
            // empty text. Moving out of the optional saves a copy.
            std::optional<std::string> text;
            reader.Read(text);
            value->Text = std::move(text).value_or("");
        }
    }
};

template <class X, std::int32_t Id>
void RegisterShape() {
    using P = std::shared_ptr<X>;
    using M = ShapeMembers<X, Id>;
    // First the subtype is registered under its own pointer type, then it is recorded beneath
    // shared_ptr<Shape>. The second pair is what connects a base pointer to the functions of its
    // real type, by type when writing and by Id when reading.
    PellixTypeMetadata::RegisterSerializer<P>(&M::Serialize, &M::Serialize, true);
    PellixTypeMetadata::RegisterDeserializer<P>(Id, &M::Deserialize, &M::Deserialize, &M::Deserialize, &M::Deserialize,
                                                true);
    PellixTypeMetadata::RecordSubTypeSerializer<std::shared_ptr<Shape>, P>(&M::Serialize);
    PellixTypeMetadata::RecordSubTypeDeserializer<std::shared_ptr<Shape>, P>(Id, &M::Deserialize, &M::Deserialize);
}

// The launcher's initializers supply the string list and the boxed array; the types that exist
// just in this benchmark are added after them.
bool RegisterPellix() {
    Kelvane::Core::PellixGen::Serializer::Init();
    Kelvane::Core::PellixGen::Deserializer::Init();
    Kelvane::Core::PellixGen::PellixBuiltInTypesRegistration::Init();
    PellixTypeMetadata::RegisterSerializer<Int32Vector>(&WriteInt32Vector, &WriteInt32Vector, false);
    PellixTypeMetadata::RegisterDeserializer<Int32Vector>(-1, &ReadInt32Vector, &ReadInt32Vector, &ReadInt32Vector,
                                                          &ReadInt32Vector, false);
    // The three Ids have to differ, because on reading the Id is what tells the subtypes apart.
    RegisterShape<Circle, 301>();
    RegisterShape<Rect, 302>();
    RegisterShape<Label, 303>();
    return true;
}

// Evaluated during static initialization, so the registrations are complete before main starts a
// benchmark. The value itself has no use.
[[maybe_unused]] const bool pellixRegistered = RegisterPellix();

// ---- workloads ----

constexpr std::size_t StringCount = 10'000;
// With four bytes per value this workload carries 4,000,000 bytes of payload.
constexpr std::size_t Int32Count = 1'000'000;
constexpr std::size_t ObjectCount = 10'000;

// Built on the first call and kept for the rest of the run, so the libraries work on the same
// strings. The fixed seed makes them equal from run to run as well.
const std::vector<std::string>& Strings() {
    static const std::vector<std::string> strings = [] {
        std::mt19937 random(42);
        // Both bounds are inclusive: 20 to 60 characters, each from '!' to '~', so there are no
        // spaces or control characters.
        std::uniform_int_distribution<int> length(20, 60);
        std::uniform_int_distribution<int> character(0x21, 0x7E);
        std::vector<std::string> result(StringCount);
        for (auto& text : result) {
            text.resize(static_cast<std::size_t>(length(random)));
            for (char& c : text) {
                c = static_cast<char>(character(random));
            }
        }
        return result;
    }();
    return strings;
}

const StringList& PellixStrings() {
    static const StringList list = [] {
        // The elements are optional because the built-in list type allows null strings; none is
        // null in this workload.
        std::vector<std::optional<std::u16string>> result;
        for (const auto& text : Strings()) {
            // Widens each char to one UTF-16 unit. This is correct because the source is pure
            // ASCII; a multi-byte UTF-8 character would be torn into separate units.
            result.emplace_back(std::u16string(text.begin(), text.end()));
        }
        return result;
    }();
    return list;
}

// Values spread over the full 32-bit range, about half of them negative. Hardly any fit in 16
// bits, so msgpack's variable-length integers take five bytes for nearly all of them and gain
// nothing over a fixed size.
const std::vector<std::int32_t>& Int32s() {
    static const std::vector<std::int32_t> values = [] {
        std::vector<std::int32_t> result(Int32Count);
        std::mt19937 random(7);
        for (auto& value : result) {
            value = static_cast<std::int32_t>(random());
        }
        return result;
    }();
    return values;
}

// The subtypes alternate with the index, so a reader meets a different type at each step. 10,000
// objects give 3,334 circles, 3,333 rectangles and 3,333 labels.
const std::vector<std::shared_ptr<Shape>>& Shapes() {
    static const std::vector<std::shared_ptr<Shape>> shapes = [] {
        std::vector<std::shared_ptr<Shape>> result;
        for (std::size_t i = 0; i < ObjectCount; ++i) {
            const auto layer = static_cast<std::int32_t>(i);
            // Traced for three indices: 3 gives a circle of layer 3 and radius 4.5, 4 a rectangle
            // of 8 by 12, and 5 a label reading "label 5".
            if (i % 3 == 0) {
                auto circle = std::make_shared<Circle>();
                circle->Layer = layer;
                circle->Radius = 1.5 * static_cast<double>(i);
                result.push_back(circle);
            } else if (i % 3 == 1) {
                auto rect = std::make_shared<Rect>();
                rect->Layer = layer;
                rect->Width = layer * 2;
                rect->Height = layer * 3;
                result.push_back(rect);
            } else {
                auto label = std::make_shared<Label>();
                label->Layer = layer;
                label->Text = "label " + std::to_string(i);
                result.push_back(label);
            }
        }
        return result;
    }();
    return shapes;
}

// The boxes are made from shared_ptr<Shape> and share their objects with Shapes(), so the workload
// is the same one the other libraries receive, in the form the built-in array type wants.
const BoxedArray& BoxedShapes() {
    static const BoxedArray array = [] {
        std::vector<Boxed> result;
        for (const auto& shape : Shapes()) {
            // The pointer has the base type here, so the real subtype has to be found through what
            // RegisterShape recorded.
            result.emplace_back(shape);
        }
        return result;
    }();
    return array;
}

// ---- Pellix ----

template <class T>
void PellixSerialize(benchmark::State& state, const T& value) {
    benchmark::DoNotOptimize(PellixSerializer::Serialize(value));  // warms the pool
    // The difference covers exactly the one call on the next line, its result array included. It
    // is taken outside the timed loop, so the number of iterations does not affect it. The counter
    // is global to the process, so an allocation made by another thread in between would be
    // counted too.
    const std::int64_t before = AllocationCount();
    benchmark::DoNotOptimize(PellixSerializer::Serialize(value));
    state.counters["allocations"] = static_cast<double>(AllocationCount() - before);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto serialized = PellixSerializer::Serialize(value);
        // The value does not change, so the size of the last result stands for every iteration.
        bytes = serialized.size();
        benchmark::DoNotOptimize(serialized.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <class T>
void PellixDeserialize(benchmark::State& state, const T& value) {
    // Encoded once before timing. It also runs the serializer before the count below begins, so
    // its allocations are left out.
    const auto bytes = PellixSerializer::Serialize(value);
    const std::int64_t before = AllocationCount();
    benchmark::DoNotOptimize(PellixDeserializer::Deserialize<T>(bytes));
    // Includes the memory of the value that is read. For the string list that means at least
    // 10,000, as strings of 20 or more UTF-16 units do not fit in the small-string storage and
    // take a block each.
    state.counters["allocations"] = static_cast<double>(AllocationCount() - before);
    for (auto _ : state) {
        auto read = PellixDeserializer::Deserialize<T>(bytes);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The workload getter is evaluated as an argument, so even its first, building call is over before
// timing starts.
void BM_Serialize_Pellix_StringList(benchmark::State& state) { PellixSerialize(state, PellixStrings()); }
void BM_Deserialize_Pellix_StringList(benchmark::State& state) { PellixDeserialize(state, PellixStrings()); }
// The vector is copied into a temporary optional, because the registered type is the nullable one.
// The temporary lives until the call returns, and the copy is outside the timed loop.
void BM_Serialize_Pellix_Int32Vector(benchmark::State& state) { PellixSerialize(state, Int32Vector(Int32s())); }
void BM_Deserialize_Pellix_Int32Vector(benchmark::State& state) { PellixDeserialize(state, Int32Vector(Int32s())); }
void BM_Serialize_Pellix_BoxedObjects(benchmark::State& state) { PellixSerialize(state, BoxedShapes()); }
void BM_Deserialize_Pellix_BoxedObjects(benchmark::State& state) { PellixDeserialize(state, BoxedShapes()); }

// ---- into a reused buffer (no result array): Pellix's caller-buffer front end, msgpack's packer on a kept sbuffer ----

template <class T>
void PellixSerializeInto(benchmark::State& state, const T& value) {
    // Lives across the iterations, so once it has grown the loop measures writing alone. The
    // difference from PellixSerialize is the cost of making a result array.
    Pellix::Core::PellixArrayBufferWriter buffer(2048);
    for (auto _ : state) {
        // Also keeps the count reported below at the size of a single encoding.
        buffer.Clear();
        PellixSerializer::Serialize(value, buffer);
        benchmark::DoNotOptimize(buffer.WrittenSpan().data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(buffer.WrittenCount());
}

template <class T>
void MsgPackSerializeInto(benchmark::State& state, const T& value) {
    // Kept for the same reason as the Pellix buffer above: clear leaves the memory in place, so
    // growth is paid once.
    msgpack::sbuffer buffer;
    for (auto _ : state) {
        buffer.clear();
        msgpack::pack(buffer, value);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
}

void BM_SerializeInto_Pellix_StringList(benchmark::State& state) { PellixSerializeInto(state, PellixStrings()); }
void BM_SerializeInto_MsgPack_StringList(benchmark::State& state) { MsgPackSerializeInto(state, Strings()); }

// ---- msgpack-cxx: objects as [type, layer, members...] (it has no polymorphism of its own) ----

void PackShape(msgpack::packer<msgpack::sbuffer>& packer, const Shape& shape) {
    // The subtypes are final, so an object matches one branch at most and the order of the tests
    // changes cost, not outcome.
    if (const auto* circle = dynamic_cast<const Circle*>(&shape)) {
        // The announced length has to equal the number of items packed after it: tag, layer and
        // radius make three. A mismatch would shift all that follows in the outer array.
        packer.pack_array(3);
        packer.pack(1);
        packer.pack(circle->Layer);
        packer.pack(circle->Radius);
    } else if (const auto* rect = dynamic_cast<const Rect*>(&shape)) {
        // One more than for a circle, as width and height are separate items.
        packer.pack_array(4);
        packer.pack(2);
        packer.pack(rect->Layer);
        packer.pack(rect->Width);
        packer.pack(rect->Height);
    } else {
        // The reference form throws std::bad_cast for an object that is neither of the three, so a
        // new subtype without a branch here does not get written as a label.
        const auto& label = dynamic_cast<const Label&>(shape);
        packer.pack_array(3);
        packer.pack(3);
        packer.pack(label.Layer);
        packer.pack(label.Text);
    }
}

std::shared_ptr<Shape> UnpackShape(const msgpack::object& object) {
    const msgpack::object* fields = object.via.array.ptr;
    switch (fields[0].as<int>()) {
        case 1: {
            auto circle = std::make_shared<Circle>();
            circle->Layer = fields[1].as<std::int32_t>();
            circle->Radius = fields[2].as<double>();
            return circle;
        }
        case 2: {
            auto rect = std::make_shared<Rect>();
            rect->Layer = fields[1].as<std::int32_t>();
            rect->Width = fields[2].as<std::int32_t>();
            rect->Height = fields[3].as<std::int32_t>();
            return rect;
        }
        default: {
            auto label = std::make_shared<Label>();
            label->Layer = fields[1].as<std::int32_t>();
            label->Text = fields[2].as<std::string>();
            return label;
        }
    }
}

msgpack::sbuffer MsgPackShapes() {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    // The element count comes first and has to match the loop below, since msgpack arrays have no
    // end marker.
    packer.pack_array(static_cast<std::uint32_t>(Shapes().size()));
    for (const auto& shape : Shapes()) {
        PackShape(packer, *shape);
    }
    return buffer;
}

template <class T>
void MsgPackSerialize(benchmark::State& state, const T& value) {
    for (auto _ : state) {
        // A new buffer per iteration pays for allocation and growth each time, as the counterpart
        // of a Pellix call that returns a new array. MsgPackSerializeInto is the variant without
        // that cost.
        msgpack::sbuffer buffer;
        msgpack::pack(buffer, value);
        benchmark::DoNotOptimize(buffer.data());
    }
}

template <class T>
void MsgPackDeserialize(benchmark::State& state, const T& value) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, value);
    for (auto _ : state) {
        // Parsing into msgpack's own tree and converting the tree into the target type are both
        // timed, because the user of the library needs both to get a value.
        const msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        auto read = handle.get().as<T>();
        benchmark::DoNotOptimize(read);
    }
}

void BM_Serialize_MsgPack_StringList(benchmark::State& state) { MsgPackSerialize(state, Strings()); }
void BM_Deserialize_MsgPack_StringList(benchmark::State& state) { MsgPackDeserialize(state, Strings()); }
void BM_Serialize_MsgPack_Int32Vector(benchmark::State& state) { MsgPackSerialize(state, Int32s()); }
void BM_Deserialize_MsgPack_Int32Vector(benchmark::State& state) { MsgPackDeserialize(state, Int32s()); }

void BM_Serialize_MsgPack_BoxedObjects(benchmark::State& state) {
    for (auto _ : state) {
        auto buffer = MsgPackShapes();
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_Deserialize_MsgPack_BoxedObjects(benchmark::State& state) {
    // Encoded once, so the loop below times reading alone.
    const msgpack::sbuffer buffer = MsgPackShapes();
    for (auto _ : state) {
        const msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        // Refers into the handle, which therefore stays alive until all shapes are built.
        const msgpack::object& array = handle.get();
        std::vector<std::shared_ptr<Shape>> shapes;
        // The count is known from the array header, so the vector is allocated once and not
        // regrown while it fills.
        shapes.reserve(array.via.array.size);
        for (std::uint32_t i = 0; i < array.via.array.size; ++i) {
            shapes.push_back(UnpackShape(array.via.array.ptr[i]));
        }
        benchmark::DoNotOptimize(shapes);
    }
}

// ---- cereal (binary archive; polymorphic shared_ptr for the objects) ----

template <class T>
std::string CerealBytes(const T& value) {
    std::ostringstream out;
    {
        // The inner scope ends the archive before the stream's contents are taken.
        cereal::BinaryOutputArchive archive(out);
        archive(value);
    }
    // Calling str on an rvalue stream hands over its buffer and avoids a copy of the encoding.
    return std::move(out).str();
}

template <class T>
void CerealSerialize(benchmark::State& state, const T& value) {
    for (auto _ : state) {
        // Includes a new stream and a new string each time, so allocation is part of the figure,
        // as in the other benchmarks that return a fresh result.
        auto bytes = CerealBytes(value);
        benchmark::DoNotOptimize(bytes.data());
    }
}

template <class T>
void CerealDeserialize(benchmark::State& state, const T& value) {
    // Made with the same helper that the writing benchmark times, here before the loop.
    const std::string bytes = CerealBytes(value);
    for (auto _ : state) {
        // Copies the input into the stream, and the copy is timed, since cereal's binary archive
        // reads from a stream.
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        // Starts from an empty value, so the memory for its contents is allocated anew in each
        // iteration.
        T read;
        archive(read);
        benchmark::DoNotOptimize(read);
    }
}

void BM_Serialize_Cereal_StringList(benchmark::State& state) { CerealSerialize(state, Strings()); }
void BM_Deserialize_Cereal_StringList(benchmark::State& state) { CerealDeserialize(state, Strings()); }
void BM_Serialize_Cereal_Int32Vector(benchmark::State& state) { CerealSerialize(state, Int32s()); }
void BM_Deserialize_Cereal_Int32Vector(benchmark::State& state) { CerealDeserialize(state, Int32s()); }
// Takes Shapes() and not the boxed array: the elements are base pointers, and cereal writes which
// subtype follows. It stores the type's registered name at the first occurrence and a number after
// that.
void BM_Serialize_Cereal_BoxedObjects(benchmark::State& state) { CerealSerialize(state, Shapes()); }
void BM_Deserialize_Cereal_BoxedObjects(benchmark::State& state) { CerealDeserialize(state, Shapes()); }

// ---- Protocol Buffers: messages built once from the same data; a new string per serialization, a new message per
// parse ----

const pellix_bench::StringList& ProtobufStrings() {
    // Converting the strings into a message happens once and outside timing, so the figures cover
    // the encoding and not the cost of filling a message.
    static const pellix_bench::StringList list = [] {
        pellix_bench::StringList result;
        // Space for the known number of elements is set aside first, so adding them does not
        // regrow the list.
        result.mutable_values()->Reserve(static_cast<int>(Strings().size()));
        for (const auto& text : Strings()) {
            result.add_values(text);
        }
        return result;
    }();
    return list;
}

const pellix_bench::Int32Vector& ProtobufInt32s() {
    static const pellix_bench::Int32Vector vector = [] {
        pellix_bench::Int32Vector result;
        result.mutable_values()->Add(Int32s().begin(), Int32s().end());
        return result;
    }();
    return vector;
}

void FillProtobufShape(const Shape& shape, pellix_bench::Shape& message) {
    message.set_layer(shape.Layer);
    if (const auto* circle = dynamic_cast<const Circle*>(&shape)) {
        // Asking for the mutable member selects it in the oneof even if the value set is zero.
        // Shape 0 is a circle of radius 0 and still arrives as a circle.
        message.mutable_circle()->set_radius(circle->Radius);
    } else if (const auto* rect = dynamic_cast<const Rect*>(&shape)) {
        auto& members = *message.mutable_rect();
        members.set_width(rect->Width);
        members.set_height(rect->Height);
    } else {
        message.mutable_label()->set_text(dynamic_cast<const Label&>(shape).Text);
    }
}

const pellix_bench::ShapeList& ProtobufShapes() {
    static const pellix_bench::ShapeList list = [] {
        pellix_bench::ShapeList result;
        result.mutable_values()->Reserve(static_cast<int>(Shapes().size()));
        for (const auto& shape : Shapes()) {
            // The element is created inside the list and filled there, which avoids building a
            // message and copying it in.
            FillProtobufShape(*shape, *result.add_values());
        }
        return result;
    }();
    return list;
}

template <class Message>
void ProtobufSerialize(benchmark::State& state, const Message& message) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A fresh string per iteration, so its allocation is timed.
        std::string serialized;
        if (!message.SerializeToString(&serialized)) {
            state.SkipWithError("protobuf serialization failed");
            // SkipWithError marks the run as failed but does not leave the loop body, so the break
            // is needed.
            break;
        }
        bytes = serialized.size();
        benchmark::DoNotOptimize(serialized.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Checks the round trip once (element count against the shared data, and the same bytes when written again)
// before timing the parse.
template <class Message>
void ProtobufDeserialize(benchmark::State& state, const Message& message, std::size_t expectedCount) {
    const std::string bytes = message.SerializeAsString();
    Message check;
    // The parse comes first, because the count and the second encoding mean something only after
    // it succeeded. Comparing the bytes as well catches changed values that a count alone would
    // miss.
    if (!check.ParseFromString(bytes) || static_cast<std::size_t>(check.values_size()) != expectedCount ||
        check.SerializeAsString() != bytes) {
        state.SkipWithError("protobuf round trip does not give back the workload");
        // Returning without entering the loop is allowed here because the run has been marked as
        // skipped.
        return;
    }
    for (auto _ : state) {
        Message read;
        // The length parameter is an int, so this form suits encodings below 2 GiB.
        if (!read.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
            state.SkipWithError("protobuf parse failed");
            break;
        }
        benchmark::DoNotOptimize(read);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_Serialize_Protobuf_StringList(benchmark::State& state) { ProtobufSerialize(state, ProtobufStrings()); }
void BM_Deserialize_Protobuf_StringList(benchmark::State& state) {
    ProtobufDeserialize(state, ProtobufStrings(), Strings().size());
}
void BM_Serialize_Protobuf_Int32Vector(benchmark::State& state) { ProtobufSerialize(state, ProtobufInt32s()); }
void BM_Deserialize_Protobuf_Int32Vector(benchmark::State& state) {
    ProtobufDeserialize(state, ProtobufInt32s(), Int32s().size());
}
void BM_Serialize_Protobuf_BoxedObjects(benchmark::State& state) { ProtobufSerialize(state, ProtobufShapes()); }
void BM_Deserialize_Protobuf_BoxedObjects(benchmark::State& state) {
    ProtobufDeserialize(state, ProtobufShapes(), Shapes().size());
}

// ---- into a kept value (each string keeps its storage where the library allows): Pellix's in-place front end,
// msgpack's convert into a kept vector, cereal's load into one, Protocol Buffers' parse into a kept message ----

void BM_DeserializeInto_Pellix_StringList(benchmark::State& state) {
    const auto bytes = PellixSerializer::Serialize(PellixStrings());
    StringList read;
    for (auto _ : state) {
        PellixDeserializer::Deserialize(bytes, read);
        benchmark::DoNotOptimize(read);
        benchmark::ClobberMemory();
    }
    if (read != PellixStrings()) {
        state.SkipWithError("Pellix did not read back the workload");
    }
}

void BM_DeserializeInto_MsgPack_StringList(benchmark::State& state) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, Strings());
    std::vector<std::string> read;
    for (auto _ : state) {
        const msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        handle.get().convert(read);
        benchmark::DoNotOptimize(read);
        benchmark::ClobberMemory();
    }
    if (read != Strings()) {
        state.SkipWithError("msgpack did not read back the workload");
    }
}

void BM_DeserializeInto_Cereal_StringList(benchmark::State& state) {
    const std::string bytes = CerealBytes(Strings());
    std::vector<std::string> read;
    for (auto _ : state) {
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        archive(read);
        benchmark::DoNotOptimize(read);
        benchmark::ClobberMemory();
    }
    if (read != Strings()) {
        state.SkipWithError("cereal did not read back the workload");
    }
}

void BM_DeserializeInto_Protobuf_StringList(benchmark::State& state) {
    const std::string bytes = ProtobufStrings().SerializeAsString();
    pellix_bench::StringList read;
    for (auto _ : state) {
        if (!read.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
            state.SkipWithError("protobuf parse failed");
            break;
        }
        benchmark::DoNotOptimize(read);
        benchmark::ClobberMemory();
    }
    if (read.SerializeAsString() != bytes) {
        state.SkipWithError("protobuf did not read back the workload");
    }
}

#define PELLIX_BENCH(Direction, Library, Workload)          \
    BENCHMARK(BM_##Direction##_##Library##_##Workload)      \
        ->Name("BM_" #Direction "/" #Library "/" #Workload) \
        ->Unit(benchmark::kMicrosecond)

PELLIX_BENCH(Serialize, Pellix, StringList);
PELLIX_BENCH(Serialize, MsgPack, StringList);
PELLIX_BENCH(Serialize, Cereal, StringList);
PELLIX_BENCH(Serialize, Protobuf, StringList);
PELLIX_BENCH(SerializeInto, Pellix, StringList);
PELLIX_BENCH(SerializeInto, MsgPack, StringList);
PELLIX_BENCH(Deserialize, Pellix, StringList);
PELLIX_BENCH(Deserialize, MsgPack, StringList);
PELLIX_BENCH(Deserialize, Cereal, StringList);
PELLIX_BENCH(Deserialize, Protobuf, StringList);
PELLIX_BENCH(DeserializeInto, Pellix, StringList);
PELLIX_BENCH(DeserializeInto, MsgPack, StringList);
PELLIX_BENCH(DeserializeInto, Cereal, StringList);
PELLIX_BENCH(DeserializeInto, Protobuf, StringList);
PELLIX_BENCH(Serialize, Pellix, Int32Vector);
PELLIX_BENCH(Serialize, MsgPack, Int32Vector);
PELLIX_BENCH(Serialize, Cereal, Int32Vector);
PELLIX_BENCH(Serialize, Protobuf, Int32Vector);
PELLIX_BENCH(Deserialize, Pellix, Int32Vector);
PELLIX_BENCH(Deserialize, MsgPack, Int32Vector);
PELLIX_BENCH(Deserialize, Cereal, Int32Vector);
PELLIX_BENCH(Deserialize, Protobuf, Int32Vector);
PELLIX_BENCH(Serialize, Pellix, BoxedObjects);
PELLIX_BENCH(Serialize, MsgPack, BoxedObjects);
PELLIX_BENCH(Serialize, Cereal, BoxedObjects);
PELLIX_BENCH(Serialize, Protobuf, BoxedObjects);
PELLIX_BENCH(Deserialize, Pellix, BoxedObjects);
PELLIX_BENCH(Deserialize, MsgPack, BoxedObjects);
PELLIX_BENCH(Deserialize, Cereal, BoxedObjects);
PELLIX_BENCH(Deserialize, Protobuf, BoxedObjects);

}  // namespace
