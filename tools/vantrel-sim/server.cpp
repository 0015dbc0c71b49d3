/*
 * Simulates the debugger's end of a UDP request/reply link in front of a Target. Each Step waits
 * for at most one datagram, until the earliest of the caller's wait, a delayed datagram, the
 * target's next event or an acknowledgement deadline. Request fragments are reassembled in
 * sequence into a message that the Target answers. QueueReply cuts the reply payload into numbered
 * fragments and pauses wherever an acknowledgement is due. Those fragments and any notices gather
 * in burst_, and Flush applies the configured faults to them, sends or schedules them, and tracks
 * the toggle the client should hold. Start must succeed before Run or Step, since it opens the
 * socket and the trace file.
 */
#include "tools/vantrel-sim/server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vantrel_sim {
namespace {

// Receive buffer larger than any UDP payload, so no datagram is cut short; it also serves as slack
// in the request length limit in OnFragment.
constexpr size_t kDatagramRoom = 70000;
constexpr int kSocketBuffer = 256 * 1024;
// How long a reply paused at an acknowledgement fragment waits before Step abandons its remaining
// fragments.
constexpr auto kAcknowledgementWait = std::chrono::seconds(2);
// Code written into the notifications that the notify fault makes up.
constexpr uint32_t kSimNoticeCode = 7;

// Checks the length first, so a datagram too short to hold kMagic at kMagicAt fails without
// reading past its end.
bool HasMagic(const Bytes& datagram) {
    return datagram.size() >= kMagicAt + sizeof(kMagic) &&
           std::memcmp(datagram.data() + kMagicAt, kMagic, sizeof(kMagic)) == 0;
}

// Builds a zero-filled packet of at least kControlLength bytes: the type goes in byte 0 and the
// sequence in bytes 2-3, low byte first. For example, 0x4000 gives 00 40. Byte 1 is left zero for
// callers to set. A larger length gives a longer packet, which the connect answer uses to announce
// the packet length.
Bytes ControlPacket(uint8_t type, uint16_t sequence, size_t length = kControlLength) {
    Bytes packet(std::max(length, kControlLength), 0);
    packet[0] = type;
    packet[2] = static_cast<uint8_t>(sequence);
    packet[3] = static_cast<uint8_t>(sequence >> 8);
    std::memcpy(packet.data() + kMagicAt, kMagic, sizeof(kMagic));
    return packet;
}

}  // namespace

Server::Server(ServerOptions options, Target& target)
    : options_(std::move(options)),
      target_(target),
      random_(options_.seed),
      started_(std::chrono::steady_clock::now()),
      packetLength_(options_.packetLength) {
    // A silentAfter of 0 means silence from the start; OnMessage only starts silence once
    // requests_ exceeds silentAfter, which a count of 0 would need one request to reach.
    if (options_.faults.silentAfter == 0)
        BeginSilence();
}

// With a negative silentForMs, silenceEnds_ is never set, and OnDatagram never lifts the silence.
void Server::BeginSilence() {
    silent_ = true;
    if (options_.faults.silentForMs >= 0) {
        silenceEnds_ = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(options_.faults.silentForMs);
    }
}

std::string Server::Start() {
    // 65507 is the largest UDP payload over IPv4; below kControlLength not even a control packet
    // fits.
    if (options_.packetLength < static_cast<int>(kControlLength) || options_.packetLength > 65507) {
        return "packet length must lie between 16 and 65507";
    }
    if (socket_.Open() != rhvtl::SocketError::None)
        return "cannot create the UDP socket";
    if (socket_.Bind(options_.port, options_.bindAddress) != rhvtl::SocketError::None) {
        return "cannot bind UDP port " + std::to_string(options_.port);
    }
    // Reads back the bound port, which matters when port 0 let the system choose one; Port()
    // returns it.
    socket_.LocalPort(&port_);
    socket_.SetReceiveBufferSize(kSocketBuffer);
    socket_.SetSendBufferSize(kSocketBuffer);
    if (!options_.tracePath.empty()) {
        // Truncates, so each Start begins a fresh trace.
        trace_.open(options_.tracePath, std::ios::out | std::ios::trunc);
        if (!trace_)
            return "cannot write trace file " + options_.tracePath;
    }
    return {};
}

void Server::Run(const std::atomic<bool>& stop) {
    // stop is only checked between steps, so Run returns within about one 20 ms step after it is
    // set.
    while (!stop)
        Step(std::chrono::milliseconds(20));
}

void Server::Step(std::chrono::milliseconds wait) {
    auto now = std::chrono::steady_clock::now();
    auto until = now + wait;
    // The front of scheduled_ is its earliest entry, because every entry is pushed with the same
    // delayMs in time order.
    if (!scheduled_.empty())
        until = std::min(until, scheduled_.front().at);
    // The target's event times are counted in milliseconds from started_, the same base NowMs
    // uses.
    if (auto next = target_.NextEventMs()) {
        until = std::min(until, started_ + std::chrono::milliseconds(*next));
    }
    if (!awaitingAck_.empty())
        until = std::min(until, ackDeadline_);
    auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(until - now);
    // A deadline already passed gives a zero timeout, so the receive only polls.
    if (timeout.count() < 0)
        timeout = std::chrono::microseconds(0);

    receiveRoom_.resize(kDatagramRoom);
    rhvtl::ReceiveResult received =
        socket_.ReceiveFrom(receiveRoom_.data(), receiveRoom_.size(), timeout);
    // Only a non-negative length counts as a datagram; otherwise the step continues with timers
    // alone.
    if (received.length >= 0) {
        Bytes datagram(receiveRoom_.begin(), receiveRoom_.begin() + received.length);
        TraceDatagram("in", datagram);
        OnDatagram(datagram, received.from);
    }
    // The order matters: the target advances after the datagram is handled, its notices join the
    // burst, Flush sends the burst, due delayed datagrams follow, and only then is the
    // acknowledgement deadline checked.
    target_.Advance(NowMs());
    for (const auto& line : target_.TakeLog())
        Trace(line);
    QueueNotices();
    Flush();
    SendScheduled();
    // Past the deadline, the parked fragments are dropped, and the client never gets the rest of
    // that reply.
    if (!awaitingAck_.empty() && std::chrono::steady_clock::now() >= ackDeadline_) {
        Trace("no acknowledgement: rest of reply abandoned");
        awaitingAck_.clear();
    }
}

void Server::OnDatagram(const Bytes& datagram, rhvtl::Ipv4Endpoint from) {
    // Silence ends lazily: the first datagram after silenceEnds_ lifts it and is then handled
    // normally. silenceOver_ keeps silentAfter from starting silence again.
    if (silent_ && options_.faults.silentForMs >= 0 &&
        std::chrono::steady_clock::now() >= silenceEnds_) {
        silent_ = false;
        silenceOver_ = true;
        Trace("silence over");
    }
    if (silent_ || datagram.empty())
        return;
    // A connect request is taken from any sender, even during a connection, and rebinds the
    // client.
    if (datagram[0] == kConnectRequest) {
        OnConnect(datagram, from);
        return;
    }
    // Every other datagram needs a live connection and the sender that connected.
    if (!connected_ || !(from == client_)) {
        Trace("datagram from a stranger ignored");
        return;
    }
    switch (datagram[0]) {
        case kSyncRequest:
            // A sync request counts only at exactly kControlLength bytes with the magic.
            if (datagram.size() == kControlLength && HasMagic(datagram))
                OnSync(datagram);
            break;
        case kSyncConfirmation:
            break;
        // After goodbye, SendNow drops anything still in the burst or scheduled, because
        // connected_ is false.
        case kGoodbye:
            Trace("goodbye");
            connected_ = false;
            awaitingAck_.clear();
            held_.reset();
            break;
        case kAcknowledgement:
            if (!awaitingAck_.empty()) {
                // The parked fragments are moved out first, because QueueFragments may park the
                // next stretch of the same reply in awaitingAck_ again.
                std::deque<Bytes> rest = std::move(awaitingAck_);
                awaitingAck_.clear();
                QueueFragments(rest, awaitingToggleEffect_);
            }
            break;
        case kRequestFragment:
            if (datagram.size() >= kFragmentHeader)
                OnFragment(datagram);
            break;
        default:
            Trace("unknown datagram ignored");
            break;
    }
}

void Server::OnConnect(const Bytes& datagram, rhvtl::Ipv4Endpoint from) {
    if (datagram.size() < kControlLength || !HasMagic(datagram))
        return;
    // A refusal changes no state and goes straight to the socket, past the fault injection. The
    // reason is written low byte first into bytes 4-7; for example, 0x1234 gives 34 12 00 00.
    if (options_.refuse) {
        bool withReason = options_.refuseReason >= 0;
        Bytes answer =
            ControlPacket(withReason ? kConnectRefusedWithReason : kConnectRefused, txSequence_);
        if (withReason) {
            for (int i = 0; i < 4; ++i) {
                answer[4 + i] = static_cast<uint8_t>(options_.refuseReason >> (8 * i));
            }
        }
        TraceDatagram("out", answer);
        socket_.SendTo(answer.data(), answer.size(), from);
        Trace("connect refused");
        return;
    }
    // A new connection forgets the previous reply, the partial request and the client's toggle, so
    // nothing from an earlier client can be repeated.
    client_ = from;
    connected_ = true;
    // The client numbers its first request fragment 1.
    rxExpected_ = rxMessageStart_ = 1;
    collecting_.clear();
    repeatedFor_.reset();
    lastMessageFirst_.reset();
    lastReply_.clear();
    lastFragments_.clear();
    held_.reset();
    awaitingAck_.clear();
    clientToggle_ = -1;
    target_.ResetClient();
    // The packet length is the smaller of the connect request's size and the option. For example,
    // a 512-byte request against 1024 gives 512, and the accepted answer is itself 512 bytes long.
    packetLength_ = std::min(static_cast<int>(datagram.size()), options_.packetLength);
    Bytes answer = ControlPacket(kConnectAccepted, txSequence_, static_cast<size_t>(packetLength_));
    TraceDatagram("out", answer);
    socket_.SendTo(answer.data(), answer.size(), from);
    Trace("connect accepted " + std::to_string(packetLength_));
}

void Server::OnSync(const Bytes& datagram) {
    // The client's sequence in bytes 2-3 becomes the next expected fragment; lastReply_ survives,
    // so a later repeat is still possible. The answer bypasses the burst and its faults.
    rxExpected_ = rxMessageStart_ = Le16(datagram.data() + 2);
    collecting_.clear();
    repeatedFor_.reset();
    awaitingAck_.clear();
    held_.reset();
    Bytes answer = ControlPacket(kSyncAnswer, txSequence_);
    SendNow(answer);
    Trace("sync");
}

void Server::OnFragment(const Bytes& datagram) {
    // The connect answer fixed the longest datagram of this connection; the debugger has no
    // room for more and could only take a cut request.
    if (datagram.size() > static_cast<size_t>(packetLength_)) {
        Trace("request fragment longer than " + std::to_string(packetLength_) + " dropped");
        return;
    }
    uint16_t sequence = Le16(datagram.data() + 2);
    // The drop fault is drawn only after the length check, so oversized fragments never consume a
    // random draw.
    if (Chance(options_.faults.drop)) {
        Trace("request fragment dropped");
        return;
    }
    // The client sends its last request again, from its first fragment, when we repeated our
    // previous reply; take it from the start.
    if (sequence != rxExpected_ && lastMessageFirst_ && sequence == *lastMessageFirst_ &&
        collecting_.empty()) {
        rxExpected_ = rxMessageStart_ = sequence;
    }
    // Only the expected fragment is taken; its payload after kFragmentHeader is appended.
    if (sequence == rxExpected_) {
        rxExpected_ = SeqAdd(rxExpected_, 1);
        collecting_.insert(collecting_.end(), datagram.begin() + kFragmentHeader, datagram.end());
        if (collecting_.size() > kMaxReplyPayload + kDatagramRoom) {
            Trace("request too long dropped");
            collecting_.clear();
            // After an oversized request, the next fragment is taken as the start of a new
            // message.
            rxMessageStart_ = rxExpected_;
            return;
        }
        // A complete message resets the message start for the next request and clears
        // repeatedFor_, so a gap in that next request may repeat the reply again.
        if (datagram[1] == kLastFragment) {
            Bytes message = std::move(collecting_);
            collecting_.clear();
            uint16_t first = rxMessageStart_;
            rxMessageStart_ = rxExpected_;
            repeatedFor_.reset();
            OnMessage(message, first);
        }
        return;
    }
    // Fragments that SeqDistance places before rxExpected_, such as duplicates, are dropped
    // without disturbing collection.
    if (SeqDistance(rxExpected_, sequence) < 0) {
        Trace("old request fragment dropped");
        return;
    }
    // A fragment is missing. Repeating the previous reply tells the client to send its
    // request again; once per request, so that a client that is simply ahead of us (its
    // earlier request was lost) waits for its timeout and resynchronises.
    collecting_.clear();
    // Rewinding to the message start means only a resend from the first fragment is accepted. For
    // example, a message starting at 10, expecting 12 and receiving 13 clears the collected bytes
    // and expects 10 again.
    rxExpected_ = rxMessageStart_;
    if ((!repeatedFor_ || *repeatedFor_ != rxMessageStart_) && !lastFragments_.empty()) {
        repeatedFor_ = rxMessageStart_;
        for (const auto& fragment : lastFragments_)
            Queue(fragment, false);
        Trace("request incomplete: previous reply repeated");
    } else {
        Trace("request incomplete");
    }
}

void Server::OnMessage(const Bytes& message, uint16_t firstSequence) {
    awaitingAck_.clear();
    // A repeat needs the same first sequence and the same bytes. It is answered under fresh
    // sequence numbers, with its toggle read from its own flag byte, and without being remembered,
    // so lastFragments_ keeps the original datagrams.
    if (lastMessageFirst_ && *lastMessageFirst_ == firstSequence && message == lastMessage_ &&
        !lastReply_.empty()) {
        // The same request again: answer it as before, without doing it twice.
        Trace("repeated request answered again");
        QueueReply(lastReply_, (lastReply_[0] & kFlagToggle) != 0 ? 1 : 0, false);
        return;
    }
    lastMessageFirst_ = firstSequence;
    lastMessage_ = message;
    if (message.empty()) {
        Trace("empty request");
        // The client took our answer for a repetition of one it already had: send the
        // current answer anew, under a toggle it cannot mistake.
        if (held_) {
            Bytes payload = std::move(*held_);
            held_.reset();
            QueueReply(payload, toggle_, true);
        } else if (!lastReply_.empty()) {
            toggle_ ^= 1;
            Bytes payload = lastReply_;
            // Rewrites the flag byte of the copy with the flipped toggle, so the client sees a new
            // answer.
            payload[0] = static_cast<uint8_t>(kFlagToggleValid | (toggle_ != 0 ? kFlagToggle : 0));
            QueueReply(payload, toggle_, true);
        }
        return;
    }
    // requests_ counts new, non-empty messages, including the one that starts the silence, which
    // gets no answer.
    ++requests_;
    if (options_.faults.silentAfter >= 0 && !silenceOver_ &&
        requests_ > static_cast<uint64_t>(options_.faults.silentAfter)) {
        BeginSilence();
        Trace("silent");
        return;
    }
    Answer(message);
}

void Server::Answer(const Bytes& message) {
    // A message too short to carry an id is answered with id 0.
    const uint8_t id = message.size() > kIdAt ? message[kIdAt] : 0;
    if (trace_.is_open() && message.size() > kIdAt) {
        char line[96];
        std::snprintf(line, sizeof(line), "Request %02X/%02X count %u id %u bytes %zu",
                      message[kGroupAt], message[kCodeAt], message[kCountAt], id, message.size());
        Trace(line);
    }
    Reply reply = target_.Handle(message, NowMs());
    for (const auto& line : target_.TakeLog())
        Trace(line);
    // Each new answer discards any held reply and flips toggle_.
    held_.reset();
    toggle_ ^= 1;
    Bytes payload =
        ReplyPayload(static_cast<uint8_t>(kFlagToggleValid | (toggle_ != 0 ? kFlagToggle : 0)),
                     reply.status, id, reply.data);

    // The faults are queued into one burst in a fixed order: repeat, stale, keep-alive, notify,
    // the target's notices, start-over, then the held or real reply.
    const Faults& f = options_.faults;
    if (Chance(f.repeat) && !lastFragments_.empty()) {
        for (const auto& fragment : lastFragments_)
            Queue(fragment, true);
    }
    if (Chance(f.stale) && !lastReply_.empty())
        QueueReply(lastReply_, -2, false);
    if (Chance(f.keepAlive))
        Queue({kKeepAlive}, true);
    if (Chance(f.notify) && target_.Wants(kNotifyMessage)) {
        Bytes notice = ControlPacket(kNotification, 0);
        notice[1] = 1;
        Put32(notice, kSimNoticeCode);
        std::string text = "notice " + std::to_string(++noticeCount_);
        notice.insert(notice.end(), text.begin(), text.end());
        notice.push_back(0);
        Queue(notice, true);
    }
    // Events of the request (a stop, a message) are told before its answer, as they happen.
    QueueNotices();
    bool startingOver = Chance(f.startOver);
    if (startingOver)
        QueueReply(ReplyPayload(0, kStatusStartOver, id, {}), -1, false);
    // A repetition only reads as one when its toggle is the one the client holds: not after
    // a start-over answer, which clears it, and not when datagrams are being lost, since
    // then we cannot know which replies the client took.
    if (f.drop == 0 && !startingOver && clientToggle_ >= 0 && !lastReply_.empty() &&
        Chance(f.hold)) {
        Bytes repetition = lastReply_;
        repetition[0] =
            static_cast<uint8_t>(kFlagToggleValid | (clientToggle_ != 0 ? kFlagToggle : 0));
        repetition[4] = id;
        QueueReply(repetition, -2, false);
        held_ = payload;
        Trace("reply held");
        return;
    }
    QueueReply(payload, toggle_, true);
}

Bytes Server::ReplyPayload(uint8_t flags, uint8_t status, uint8_t id, const Bytes& data) const {
    // Layout: flags in byte 0, bytes 1-2 zero, status in byte 3, id in byte 4, then the data;
    // Answer relies on byte 4 holding the id.
    Bytes payload = {flags, 0, 0, status, id};
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

void Server::QueueReply(const Bytes& payload, int toggleEffect, bool remember) {
    // packetLength_ is never below kControlLength, so room stays positive.
    const size_t room = static_cast<size_t>(packetLength_) - kFragmentHeader;
    std::deque<Bytes> fragments;
    size_t offset = 0;
    int index = 0;
    // A do-while, so an empty payload still yields one last fragment. With ackInterval 4, the
    // fourth and eighth fragments ask for an acknowledgement unless they are the last.
    do {
        size_t part = std::min(room, payload.size() - offset);
        bool last = offset + part >= payload.size();
        uint8_t continuation = kLastFragment;
        if (!last) {
            continuation = options_.ackInterval > 0 && (index + 1) % options_.ackInterval == 0
                               ? kMoreAfterAcknowledgement
                               : kMoreFragments;
        }
        Bytes fragment = {kReplyFragment, continuation, static_cast<uint8_t>(txSequence_),
                          static_cast<uint8_t>(txSequence_ >> 8)};
        fragment.insert(fragment.end(), payload.begin() + static_cast<long>(offset),
                        payload.begin() + static_cast<long>(offset + part));
        txSequence_ = SeqAdd(txSequence_, 1);
        fragments.push_back(std::move(fragment));
        offset += part;
        ++index;
    } while (offset < payload.size());
    // Only real replies are remembered; repeats, stale copies and start-over answers pass false.
    if (remember) {
        lastReply_ = payload;
        lastFragments_.assign(fragments.begin(), fragments.end());
    }
    QueueFragments(fragments, toggleEffect);
}

// Consumes fragments. Only the final fragment carries toggleEffect, so clientToggle_ changes only
// once the whole reply has gone. After a fragment that asks for an acknowledgement, the rest are
// parked with a deadline.
void Server::QueueFragments(std::deque<Bytes>& fragments, int toggleEffect) {
    while (!fragments.empty()) {
        Bytes fragment = std::move(fragments.front());
        fragments.pop_front();
        bool asksAcknowledgement = fragment[1] == kMoreAfterAcknowledgement;
        Queue(std::move(fragment), true, true, fragments.empty() ? toggleEffect : -2);
        if (asksAcknowledgement) {
            awaitingAck_ = std::move(fragments);
            awaitingToggleEffect_ = toggleEffect;
            ackDeadline_ = std::chrono::steady_clock::now() + kAcknowledgementWait;
            return;
        }
    }
}

void Server::QueueNotices() {
    // Notices are drained even while disconnected or silent, so they are discarded rather than
    // delivered later.
    for (auto& notice : target_.TakeNotices()) {
        if (!connected_ || silent_)
            continue;
        Bytes packet = ControlPacket(kNotification, 0);
        packet[1] = notice.kind;
        packet.insert(packet.end(), notice.arguments.begin(), notice.arguments.end());
        // Overlong notices are cut to kNotificationMax.
        if (packet.size() > kNotificationMax)
            packet.resize(kNotificationMax);
        Queue(std::move(packet), true);
    }
}

void Server::Queue(Bytes datagram, bool faultable, bool numbered, int toggleEffect) {
    burst_.push_back({std::move(datagram), faultable, numbered, toggleEffect});
}

void Server::Flush() {
    if (burst_.empty())
        return;
    const Faults& f = options_.faults;
    // Two numbered fragments are never swapped: the client takes fragments strictly in
    // order, so that would only cost it a timeout.
    for (size_t i = 0; i + 1 < burst_.size(); ++i) {
        if (burst_[i].faultable && burst_[i + 1].faultable &&
            !(burst_[i].numbered && burst_[i + 1].numbered) && Chance(f.reorder)) {
            std::swap(burst_[i], burst_[i + 1]);
            // Skips past the swapped pair, so a datagram is never swapped twice.
            ++i;
        }
    }
    auto now = std::chrono::steady_clock::now();
    for (auto& outgoing : burst_) {
        // A dropped datagram leaves clientToggle_ untouched, since the client never saw it.
        if (outgoing.faultable && Chance(f.drop)) {
            Trace("reply datagram dropped");
            continue;
        }
        if (outgoing.toggleEffect != -2)
            clientToggle_ = outgoing.toggleEffect;
        // Both copies of a duplicate get the same delay.
        int copies = outgoing.faultable && Chance(f.duplicate) ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy) {
            if (outgoing.faultable && f.delayMs > 0) {
                scheduled_.push_back(
                    {now + std::chrono::milliseconds(f.delayMs), outgoing.datagram});
            } else {
                SendNow(outgoing.datagram);
            }
        }
    }
    burst_.clear();
}

void Server::SendNow(const Bytes& datagram) {
    // Nothing is sent without a connection, including delayed datagrams that come due after a
    // goodbye.
    if (!connected_)
        return;
    TraceDatagram("out", datagram);
    socket_.SendTo(datagram.data(), datagram.size(), client_);
}

void Server::SendScheduled() {
    auto now = std::chrono::steady_clock::now();
    while (!scheduled_.empty() && scheduled_.front().at <= now) {
        SendNow(scheduled_.front().datagram);
        scheduled_.pop_front();
    }
}

// Probabilities of 0 or 1 return without a draw, so they do not advance random_ and the seed gives
// the same draws to the other faults.
bool Server::Chance(double probability) {
    if (probability <= 0)
        return false;
    if (probability >= 1)
        return true;
    return std::uniform_real_distribution<double>(0, 1)(random_) < probability;
}

uint64_t Server::NowMs() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started_)
                                     .count());
}

void Server::TraceDatagram(const char* direction, const Bytes& datagram) {
    if (!options_.traceDatagrams || !trace_.is_open())
        return;
    char line[128];
    // Datagrams of at least kFragmentHeader bytes are traced with byte 1 and their sequence;
    // shorter ones with type and length only.
    if (datagram.size() >= kFragmentHeader) {
        std::snprintf(line, sizeof(line), "%s %02X %u seq %u length %zu", direction, datagram[0],
                      datagram[1], Le16(datagram.data() + 2), datagram.size());
    } else {
        std::snprintf(line, sizeof(line), "%s %02X length %zu", direction, datagram[0],
                      datagram.size());
    }
    Trace(line);
}

void Server::Trace(const std::string& line) {
    // Flushed after each line, so the trace is complete even if the process is killed.
    if (trace_.is_open())
        trace_ << line << '\n' << std::flush;
}

}  // namespace vantrel_sim
