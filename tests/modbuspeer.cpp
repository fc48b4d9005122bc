// libmodbus as a master, for the simulator's tests: runs requests on a serial device and
// prints one line each, the values read, "ok", or "error: " and libmodbus's reason.
//   modbuspeer DEVICE OP [+ OP ...]
// OP: slave N | read FIRST COUNT | input FIRST COUNT | write REGISTER VALUE
//     | writes FIRST VALUE... | coils FIRST COUNT | coil REGISTER 0|1 | id
#include <modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Op = std::vector<std::string>;

int number(const Op &op, size_t i)
{
    return i < op.size() ? std::atoi(op[i].c_str()) : 0;
}

void printResult(int rc, const std::vector<uint16_t> &values)
{
    if (rc < 0) {
        std::printf("error: %s\n", errno == ETIMEDOUT ? "no reply" : modbus_strerror(errno));
        return;
    }
    if (values.empty()) {
        std::printf("ok\n");
        return;
    }
    for (size_t i = 0; i < values.size(); ++i)
        std::printf(i ? " %u" : "%u", unsigned(values[i]));
    std::printf("\n");
}

void run(modbus_t *ctx, const Op &op)
{
    const std::string &what = op[0];
    std::vector<uint16_t> values;
    int rc = -1;
    if (what == "slave") {
        rc = modbus_set_slave(ctx, number(op, 1));
    } else if (what == "read" || what == "input") {
        values.resize(size_t(std::max(number(op, 2), 1)));
        rc = (what == "read" ? modbus_read_registers : modbus_read_input_registers)(
            ctx, number(op, 1), number(op, 2), values.data());
        values.resize(rc < 0 ? 0 : size_t(rc));
    } else if (what == "write") {
        rc = modbus_write_register(ctx, number(op, 1), uint16_t(number(op, 2)));
    } else if (what == "writes") {
        std::vector<uint16_t> out;
        for (size_t i = 2; i < op.size(); ++i)
            out.push_back(uint16_t(number(op, i)));
        rc = modbus_write_registers(ctx, number(op, 1), int(out.size()), out.data());
    } else if (what == "coils") {
        std::vector<uint8_t> bits(size_t(std::max(number(op, 2), 1)));
        rc = modbus_read_bits(ctx, number(op, 1), number(op, 2), bits.data());
    } else if (what == "coil") {
        rc = modbus_write_bit(ctx, number(op, 1), number(op, 2));
    } else if (what == "id") {
        uint8_t id[MODBUS_MAX_PDU_LENGTH];
        rc = modbus_report_slave_id(ctx, sizeof id, id);
    } else {
        std::printf("error: unknown operation %s\n", what.c_str());
        return;
    }
    printResult(rc, values);
    // A request that failed leaves the line to settle before the next.
    if (rc < 0)
        modbus_flush(ctx);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: modbuspeer DEVICE OP [+ OP ...]\n");
        return 2;
    }
    modbus_t *ctx = modbus_new_rtu(argv[1], 9600, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) < 0 || modbus_connect(ctx) < 0) {
        std::fprintf(stderr, "modbuspeer: %s: %s\n", argv[1], modbus_strerror(errno));
        return 2;
    }
    modbus_set_response_timeout(ctx, 0, 500000);
    Op op;
    for (int i = 2; i <= argc; ++i) {
        if (i == argc || std::string(argv[i]) == "+") {
            if (!op.empty())
                run(ctx, op);
            op.clear();
        } else {
            op.push_back(argv[i]);
        }
    }
    std::fflush(stdout);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
