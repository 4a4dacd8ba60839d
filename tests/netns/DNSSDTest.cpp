/*
 * Starts a HostServer inside a private network namespace and checks through avahi-browse that its
 * service is announced with the right port and TXT keys. IsolatedNetwork brings up the interfaces,
 * then the bus, then the mDNS daemon, as each needs the one before. The test then enters the
 * namespace before it starts a queue or server, because new threads inherit the namespace of the
 * thread that starts them. The server's snapshots tell when it is advertised and on which port.
 * Teardown runs in reverse: server, thread, daemons, namespace. It needs the rights to create
 * namespaces.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <fstream>

#include "linux/avahi/AvahiServiceAdvertiser.hpp"
#include "linux/netlink/NetlinkPathMonitor.hpp"
#include "server/HostServer.hpp"
#include "support/TestServers.hpp"
#include "trust/FileSecretStore.hpp"
#include "trust/JSONFileBackend.hpp"

using namespace norvale;
using namespace std::chrono_literals;

namespace {

// The stream closes on return, so the file is complete before a daemon is started on it.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// A network namespace of our own with a veth pair, a bus and an mDNS daemon inside it. Nothing
// here touches the machine's own interfaces; everything is removed again on destruction.
class IsolatedNetwork {
public:
    IsolatedNetwork() {
        // The process id keeps concurrent runs apart, and the short prefixes leave room for it
        // within the 15 characters Linux allows an interface name.
        auto pid = std::to_string(::getpid());
        ns = "nvs" + pid;
        vethA = "nva" + pid;
        vethB = "nvb" + pid;
        // Set before the first command, so that a throw from any later step still cleans up. One
        // end of the pair is enough, as deleting it removes its peer.
        cleanup = {ns, vethA};
        run({"ip", "netns", "add", ns});
        run({"ip", "link", "add", vethA, "type", "veth", "peer", "name", vethB});
        run({"ip", "link", "set", vethA, "netns", ns});
        run({"ip", "link", "set", vethB, "netns", ns});
        // From here on commands run inside the namespace, where the interfaces now live. Addresses
        // and link state are set after the move because moving an interface clears them.
        exec({"ip", "link", "set", "lo", "up"});
        exec({"ip", "addr", "add", "10.231.7.1/24", "dev", vethA});
        exec({"ip", "addr", "add", "10.231.7.2/24", "dev", vethB});
        exec({"ip", "link", "set", vethA, "up"});
        exec({"ip", "link", "set", vethB, "up"});

        busAddress = "unix:path=" + dir.file("bus");
        writeText(dir.file("bus.conf"),
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>system</type><listen>" + busAddress + "</listen><auth>EXTERNAL</auth>"
                  "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_type=\"method_call\"/>"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        bus = test::ChildProcess({"ip", "netns", "exec", ns, "dbus-daemon", "--nofork", "--config-file=" + dir.file("bus.conf")});
        // The socket file shows that the bus is listening. The mDNS daemon is started only after
        // that, since it registers on this bus.
        if (!test::waitUntil([&] { return std::filesystem::exists(dir.file("bus")); }, 10000ms))
            throw std::runtime_error("the test bus did not start");

        writeText(dir.file("avahi.conf"), "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + vethA + "," + vethB +
                                              "\nenable-dbus=yes\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        // The daemon keeps its pid file in a fixed folder that every namespace shares, where a second
        // run at the same time would find the first one's; "ip netns exec" gives it a mount namespace
        // of its own, so a private folder there keeps concurrent runs apart.
        avahi = test::ChildProcess({"ip", "netns", "exec", ns, "sh", "-c",
                                    "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && "
                                    "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f \"$0\"",
                                    dir.file("avahi.conf")},
                                   {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress}}, dir.file("avahi.log"));
        // avahi-browse succeeds only once it reaches the daemon over the bus, so its exit status
        // serves as the sign of readiness.
        if (!test::waitUntil([&] {
                std::string out;
                return test::runCommand({"ip", "netns", "exec", ns, "avahi-browse", "-atp"}, &out,
                                        {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress}}) == 0;
            }, 15000ms))
            throw std::runtime_error("avahi-daemon did not start in the namespace");
    }
    // Takes its arguments by value because it puts the namespace prefix in front of them.
    void exec(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
        run(argv);
    }
    // Throws on the first failing command, with its output in the message, so setup never goes on
    // half built.
    static void run(const std::vector<std::string>& argv) {
        std::string out;
        if (test::runCommand(argv, &out) != 0) throw std::runtime_error("command failed: " + argv[0] + " " + out);
    }

    // Removes the namespace (and a veth pair that never reached it) after the daemons have gone,
    // also when the constructor gives up half way.
    struct Cleanup {
        std::string ns, veth;
        // Both results are ignored because one deletion is expected to fail: a pair inside the
        // namespace goes away with it, while one that never moved is left for the second command.
        // With an empty name nothing was set up and nothing is run.
        ~Cleanup() {
            if (ns.empty()) return;
            std::string ignored;
            test::runCommand({"ip", "netns", "del", ns}, &ignored);
            test::runCommand({"ip", "link", "del", veth}, &ignored);
        }
    };

    test::TempDir dir;
    std::string ns, vethA, vethB, busAddress;
    // The place of this member matters. Members are destroyed in reverse order, so the daemons
    // declared below it end first, then the namespace is removed, and the folder with their files
    // goes last. A destructor of the outer class would not run if its constructor threw; that of a
    // finished member does.
    Cleanup cleanup;
    test::ChildProcess bus, avahi;
};

// Moves the calling thread (and every thread it starts from now on) into a namespace, and back.
class EnteredNamespace {
public:
    explicit EnteredNamespace(const std::string& ns) {
        // A network namespace belongs to a thread, not the process, hence thread-self. The open
        // descriptor is the way back.
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int target = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (original_ < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0)
            throw std::runtime_error("cannot enter the test namespace");
        ::close(target);
    }
    ~EnteredNamespace() {
        ::setns(original_, CLONE_NEWNET);
        ::close(original_);
    }

private:
    int original_ = -1;
};

TEST(DNSSD, AdvertisesTheServiceWithItsTXTKeys) {
    IsolatedNetwork network;  // fails the test loudly when it cannot start
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", network.busAddress.c_str(), 1);
    // Declared after network, so the thread has left the namespace before that is torn down.
    EnteredNamespace entered(network.ns);

    test::TempDir state;
    HostServerDependencies deps;
    // Port 0 lets the system pick a free port; the real one is read from a snapshot below.
    deps.config.port = 0;
    deps.config.web = false;
    deps.config.bonjour = true;
    deps.identity = HostIdentity{"0C0FFEE0-1111-4222-8333-444455556666", "Netns Host " + std::to_string(::getpid()),
                                 "TestModel1,1", "Linux"};
    deps.trust = std::make_shared<TrustStore>(state.file("devices.json"),
                                              std::make_shared<FileSecretStore>(state.file("secrets.json")));
    deps.settings = std::make_shared<HostSettings>(std::make_shared<JSONFileBackend>(state.file("settings.json")));
    deps.displays = std::make_shared<DisplayManager>([] { return std::vector<DisplayDescriptor>{}; });
    deps.addresses = [] { return std::vector<std::string>{"10.231.7.1"}; };
    deps.makeAdvertiser = makeAvahiServiceAdvertiser;
    deps.makePathMonitor = makeNetlinkPathMonitor;
    auto main = std::make_shared<AsioMainQueue>();
    main->runInBackground();
    deps.mainQueue = main;
    std::mutex mutex;
    ServerSnapshot latest;
    {
        SerialQueue queue("app.norvale.host");
        auto server = HostServer::make(deps, queue);
        // Set before start so that no early snapshot is missed. It can run on another thread, so
        // latest is touched only under the mutex.
        server->setOnSnapshot([&](ServerSnapshot s) {
            std::lock_guard lock(mutex);
            latest = std::move(s);
        });
        server->start();
        EXPECT_TRUE(test::waitUntil([&] {
            std::lock_guard lock(mutex);
            return latest.bonjour && latest.port;
        }, 20000ms));
        // If the wait above failed there may be no port; 0 lets the test go on to print what was
        // found.
        uint16_t port = 0;
        {
            std::lock_guard lock(mutex);
            port = latest.port.value_or(0);
        }

        std::string found;
        // Each round browses afresh. Lines starting with "=;" are resolved entries with address,
        // port and TXT data, unlike the "+;" lines that merely name a service. The matching line
        // stays in found for the checks below.
        EXPECT_TRUE(test::waitUntil([&] {
            std::string out;
            test::runCommand({"avahi-browse", "-rpt", "_norvale._tcp"}, &out,
                             {{"DBUS_SYSTEM_BUS_ADDRESS", network.busAddress}});
            for (std::istringstream lines(out); std::getline(lines, found);)
                if (found.rfind("=;", 0) == 0) return true;
            return false;
        }, 20000ms));
        // =;iface;proto;name;type;domain;host;address;port;txt
        EXPECT_NE(found.find("Netns\\032Host"), std::string::npos) << found;
        // The semicolons on both sides make it the whole field, so 5353 is not found inside 15353.
        EXPECT_NE(found.find(";" + std::to_string(port) + ";"), std::string::npos) << found;
        for (auto txt : {"\"v=1\"", "\"id=0C0FFEE0-1111-4222-8333-444455556666\"", "\"model=TestModel1,1\"", "\"name=Netns"})
            EXPECT_NE(found.find(txt), std::string::npos) << txt << " in " << found;

        std::promise<void> done;
        // stop reports its end through the callback. The wait is bounded, so a server that hangs
        // cannot block the run here for good.
        server->stop([&] { done.set_value(); });
        done.get_future().wait_for(10s);
        // Drops this handle on the server's own queue, and waits for that before the queue is
        // destroyed at the end of the block.
        queue.sync([&] { server.reset(); });
    }
    // Stopped last, since the server was given this queue and may post to it until it is gone.
    main->stop();
}

}  // namespace
