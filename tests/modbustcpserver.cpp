// libmodbus as a Modbus TCP server, for the gateway tests: a module of eight holding
// registers (voltage 231.00 V, current 1.60 A, 27 degrees) behind one, on 127.0.0.1 at a
// port the system picks, which it prints; one client at a time, any unit id.
//   modbustcpserver
#include <modbus.h>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main()
{
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t *map = modbus_mapping_new(0, 0, 8, 0);
    if (!ctx || !map)
        return 1;
    const uint16_t values[8] = {23100, 160, 27, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        map->tab_registers[i] = values[i];
    const int server = modbus_tcp_listen(ctx, 1);
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (server < 0 || getsockname(server, reinterpret_cast<sockaddr *>(&bound), &size) != 0)
        return 1;
    std::printf("%u\n", unsigned(ntohs(bound.sin_port)));
    std::fflush(stdout);
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    int listening = server;
    while (modbus_tcp_accept(ctx, &listening) >= 0) {
        int rc;
        while ((rc = modbus_receive(ctx, query)) >= 0) {
            if (rc > 0)
                modbus_reply(ctx, query, rc, map);
        }
        modbus_close(ctx); // the client went: the next one
    }
    modbus_mapping_free(map);
    modbus_free(ctx);
    return 0;
}
