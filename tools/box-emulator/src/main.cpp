// Placeholder until the full emulator lands: answers /State only.
#include <httplib.h>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    std::string address = "127.0.0.1";
    int port = 10048;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--address")) address = argv[++i];
        else if (!std::strcmp(argv[i], "--port")) port = std::atoi(argv[++i]);
    }
    httplib::Server server;
    server.Get("/State", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("{\"errCode\":0}", "application/json");
    });
    return server.listen(address.c_str(), port) ? 0 : 1;
}
