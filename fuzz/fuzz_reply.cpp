// Arbitrary bytes as a reply to either request, through the reply check and the decoder.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const Edition &edition = *editions()[data[0] % editions().size()];
    const bool write = data[0] & 0x10;
    const QByteArray request =
        write ? meter::writeAddressRequest(data[1]) : meter::readRequest(data[1]);
    const QByteArray reply(reinterpret_cast<const char *>(data + 2), int(size - 2));

    const ReplyCheck check = checkReply(request, reply, meter::replyRule(edition.trailingByte));
    const meter::Readings r = meter::decode(request, reply);
    if (!check.good())
        return 0;

    // A good reply: the request's address and function, a length the edition accepts, and
    // a CRC over all of it, or over all but the one trailing byte the edition tolerates.
    const int n = int(reply.size());
    const int full = responseLength(request);
    require(reply[0] == request[0] && reply[1] == request[1]);
    const bool trailing = edition.trailingByte && n == full + 1;
    require(n == full || trailing || (!write && n == meter::kShortReadLength));
    require(crcMatches(reply) || (trailing && crcMatches(reply.left(full))));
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
