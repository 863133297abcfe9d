// A host of the channel menu for the map view's end-to-end check, without a
// window: channel-map-host FIXTURE CHANNEL loads the fixture into the channel
// server of our own, prints "pid N" and waits for a line on standard input
// (the check plants a link meanwhile), builds the channel's menu, chooses its
// geographic line twice as a user would, prints "page PATH" and the menu's
// lines, and waits for another line before it ends (and removes the page).
#include <iostream>
#include <string>

#include <unistd.h>

#include "channelserver/ChannelServer.h"
#include "columntree/MenuEx.h"
#include "varnik/os/text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: channel-map-host FIXTURE CHANNEL\n";
        return 2;
    }
    auto* object = varnik::sim::ChannelServerObject::create();
    std::string error;
    if (!object->table().load(argv[1], error)) {
        std::cerr << "channel-map-host: " << error << "\n";
        return 1;
    }
    std::cout << "pid " << ::getpid() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    int rc = 0;
    {
        columntree::ChannelServer server(object);
        columntree::CMenuEx menu;
        if (menu.BuildChannelMenu(std::stoi(argv[2]), server) != 0) {
            std::cerr << "channel-map-host: no menu for channel " << argv[2] << "\n";
            rc = 1;
        }
        int chosen = 0;
        for (int time = 0; time < 2 && rc == 0; ++time)
            for (const columntree::MenuLine& l : menu.lines())
                if (l.enabled && columntree::isMapCommand(l.id)) {
                    menu.ShowMap();
                    ++chosen;
                }
        if (rc == 0 && chosen != 2) {
            std::cerr << "channel-map-host: the menu has no map line\n";
            rc = 1;
        }
        std::cout << "page " << varnik::os::utf16ToUtf8(columntree::mapPagePath()) << "\n";
        for (const columntree::MenuLine& l : menu.lines())
            std::cout << "line " << l.id << (l.enabled ? " on " : " off ") << varnik::os::utf16ToUtf8(l.text)
                      << "\n";
        std::cout << "end" << std::endl;
    }
    object->release();
    std::getline(std::cin, line);
    return rc;
}
