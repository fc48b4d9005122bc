// Arbitrary bytes, or a sound frame of arbitrary content and bytes after it, as a reply to
// either request, through the reply check and the decoder.
#include "modbus/meter.h"
#include "text/edition.h"

#include <cstdint>
#include <cstdlib>

using namespace corvane;
using namespace corvane::modbus;

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

// The first byte says how many of the next make a frame that is closed with its CRC; the
// bytes after it follow unchanged. A fuzzer seldom finds a CRC by itself.
QByteArray sealed(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return bytes;
    const QByteArray body = bytes.mid(1, 1 + quint8(bytes[0]) % 24);
    return modbus::withCrc(body, quint8(body.size() - 1)) + bytes.mid(1 + body.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const Edition &edition = *editions()[data[0] % editions().size()];
    const bool write = data[0] & 0x10;
    const QByteArray request =
        write ? meter::writeAddressRequest(data[1]) : meter::readRequest(data[1]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), int(size - 2));
    const QByteArray reply = data[0] & 0x20 ? sealed(bytes) : bytes;

    const ReplyCheck check = checkReply(request, reply, meter::replyRule(edition.trailingByte));
    const meter::Readings r = meter::decode(request, reply);
    if (!check.good())
        return 0;

    // A good reply: the request's address and function, a length the edition accepts, and
    // a CRC over all of it, or over all but the one byte the edition tolerates after a read
    // reply; a read reply's byte count is its frame's length less 5.
    const int n = int(reply.size());
    const int full = responseLength(request);
    require(reply[0] == request[0] && reply[1] == request[1]);
    const bool trailing = edition.trailingByte && !write && n == full + 1;
    require(n == full || trailing || (!write && n == meter::kShortReadLength));
    const int frame = trailing ? full : n;
    require(crcMatches(reply.left(frame)));
    require(write || quint8(reply[2]) == frame - 5);
    if (write) {
        require(reply.left(8) == request);
        require(!r.voltage && !r.current && !r.temperature);
    } else {
        require(r.voltage.has_value());
        require(r.current.has_value() == (n >= full));
        require(r.temperature.has_value() == (n >= full));
        if (r.temperature)
            require(*r.temperature >= -32768 && *r.temperature <= 32767);
    }
    return 0;
}
