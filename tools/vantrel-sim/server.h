#pragma once
// The debugger's side of the Remote API link: accepts or refuses the connect request,
// answers resynchronisation, reassembles request fragments, fragments replies (asking for
// acknowledgements), keeps the reply toggle, repeats its previous reply when a request
// arrives incomplete, and injects the faults it is asked for.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "driver/platform/sockets.h"
#include "tools/vantrel-sim/target.h"
#include "tools/vantrel-sim/wire.h"

namespace vantrel_sim {

// Probabilities from 0 to 1 per reply (or per datagram for drop and duplicate).
struct Faults {
    double drop = 0;        // lose a request fragment or a reply datagram
    double duplicate = 0;   // send a reply datagram twice
    double reorder = 0;     // swap a datagram with the next one of the same burst
    double repeat = 0;      // send the previous reply's fragments again before the answer
    double stale = 0;       // send the previous reply again, under fresh sequence numbers
    double startOver = 0;   // answer 0xFE first, then the real reply
    double hold = 0;        // answer with a repetition (same toggle) and hold the real reply
    double keepAlive = 0;   // send "+" before the answer
    double notify = 0;      // send a message notification before the answer
    int delayMs = 0;        // hold every reply datagram this long
    long silentAfter = -1;  // answer nothing after this many requests
    long silentForMs = -1;  // and for this long; -1 = for good
};

struct ServerOptions {
    uint16_t port = 20000;
    uint32_t bindAddress = 0;
    int packetLength = 1024;  // longest datagram the debugger sends and takes
    int ackInterval = 4;      // every n-th fragment of a reply waits for an acknowledgement
    bool refuse = false;
    int refuseReason = -1;  // with a reason the refusal is 0x23, else 0x53
    Faults faults;
    uint32_t seed = 1;
    std::string tracePath;
    bool traceDatagrams = false;  // also one trace line per datagram in and out
};

class Server {
public:
    Server(ServerOptions options, Target& target);

    // Binds the port; returns an error text, empty on success.
    std::string Start();
    uint16_t Port() const { return port_; }

    // Serves until stop becomes true.
    void Run(const std::atomic<bool>& stop);
    // Serves for at most the given time (one datagram or timer).
    void Step(std::chrono::milliseconds wait);

    uint64_t RequestsAnswered() const { return requests_; }

private:
    struct Outgoing {
        Bytes datagram;
        bool faultable = false;
        bool numbered = false;  // a reply fragment under a fresh sequence number
        int toggleEffect = -2;  // -1: completes a 0xFE reply; 0/1: completes a reply
    };
    struct Scheduled {
        std::chrono::steady_clock::time_point at;
        Bytes datagram;
    };

    void BeginSilence();
    void OnDatagram(const Bytes& datagram, rhvtl::Ipv4Endpoint from);
    void OnConnect(const Bytes& datagram, rhvtl::Ipv4Endpoint from);
    void OnSync(const Bytes& datagram);
    void OnFragment(const Bytes& datagram);
    void OnMessage(const Bytes& message, uint16_t firstSequence);
    void Answer(const Bytes& message);

    Bytes ReplyPayload(uint8_t flags, uint8_t status, uint8_t id, const Bytes& data) const;
    // Queues a reply under fresh sequence numbers, stopping where an acknowledgement is due.
    void QueueReply(const Bytes& payload, int toggleEffect, bool remember);
    void QueueFragments(std::deque<Bytes>& fragments, int toggleEffect);
    void QueueNotices();
    void Queue(Bytes datagram, bool faultable, bool numbered = false, int toggleEffect = -2);
    void Flush();
    void SendNow(const Bytes& datagram);
    void SendScheduled();
    bool Chance(double probability);
    uint64_t NowMs() const;
    void Trace(const std::string& line);
    void TraceDatagram(const char* direction, const Bytes& datagram);

    ServerOptions options_;
    Target& target_;
    rhvtl::UdpSocket socket_;
    uint16_t port_ = 0;
    std::mt19937 random_;
    std::ofstream trace_;
    std::chrono::steady_clock::time_point started_;

    bool connected_ = false;
    rhvtl::Ipv4Endpoint client_;
    int packetLength_ = 1024;
    bool silent_ = false;
    bool silenceOver_ = false;
    std::chrono::steady_clock::time_point silenceEnds_;
    uint64_t requests_ = 0;

    // Request side.
    uint16_t rxExpected_ = 0;
    uint16_t rxMessageStart_ = 0;
    Bytes collecting_;
    std::optional<uint16_t> repeatedFor_;  // message start whose gap we answered already
    std::optional<uint16_t> lastMessageFirst_;
    Bytes lastMessage_;

    // Reply side.
    uint16_t txSequence_ = 0x4000;
    int toggle_ = 0;
    Bytes lastReply_;                   // payload of the last real reply
    std::vector<Bytes> lastFragments_;  // its datagrams as first sent
    std::vector<Bytes> currentFragments_;
    std::optional<Bytes> held_;
    int clientToggle_ = -1;  // the toggle the client holds, as far as we can tell
    std::deque<Bytes> awaitingAck_;
    int awaitingToggleEffect_ = -2;
    std::chrono::steady_clock::time_point ackDeadline_;

    Bytes receiveRoom_;
    std::vector<Outgoing> burst_;
    std::deque<Scheduled> scheduled_;
    uint64_t noticeCount_ = 0;
};

}  // namespace vantrel_sim
