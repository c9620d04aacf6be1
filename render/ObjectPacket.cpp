/*
 * Sizes, empties and fills packets in which the float payloads of up to four records lie
 * interleaved; filling a lane leaves the header alone, so the lane's header word has to be written
 * separately.
 */
#include "render/ObjectPacket.h"

#include <algorithm>
#include <cstring>
#include <iterator>

int32_t Packet_floatsOf(uint32_t kind)
{
    return (Record_sizeOf(kind) - static_cast<int32_t>(sizeof(RecordHeader))) / static_cast<int32_t>(sizeof(float));
}

int32_t Packet_sizeOf(uint32_t kind)
{
    return static_cast<int32_t>(sizeof(PacketHeader) + sizeof(__m128) * static_cast<std::size_t>(Packet_floatsOf(kind)));
}

void Packet_clear(unsigned char* packet, int32_t packetSize)
{
    PacketHeader header;
    std::fill(std::begin(header.objectAndKind), std::end(header.objectAndKind), PacketHeader_unused);
    std::memcpy(packet, &header, sizeof header);
    std::memset(packet + sizeof header, 0, static_cast<std::size_t>(packetSize) - sizeof header);
}

void Packet_fillLane(unsigned char* packet, int lane, const Object* object, int32_t index)
{
    // The buffer has a triangle record's size, so no kind written here may need more.
    unsigned char record[Record_size<TriangleRecord>];
    Record_writeObject(record, object, index);
    const int32_t floatCount = Packet_floatsOf(Record_kind(record));
    auto* floats = reinterpret_cast<float*>(packet + sizeof(PacketHeader));
    const unsigned char* payload = record + sizeof(RecordHeader);
    // With lane 2, float 3 of the payload lands at index 14.
    for (int32_t f = 0; f < floatCount; ++f)
        std::memcpy(&floats[f * Packet_width + lane], payload + f * sizeof(float), sizeof(float));
}
