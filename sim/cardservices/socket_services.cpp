/*
 * Simulates a card-services layer over a fixed set of sockets, each with its own private bus on
 * which a card sits at fixed port, interrupt and attribute-memory addresses. Clients register an
 * event sink and get a handle. Granting I/O, an interrupt and a configuration claims resources on
 * the main machine and maps them onto the card: the granted port window forwards to the card's
 * register block, and the card's line is copied to the granted system line. Insertion, removal,
 * suspend, reset and client-information events go to a snapshot of the registered sinks. Deferred
 * callbacks hold a weak copy of `alive_` so they do nothing once the services are destroyed.
 */
#include "sim/cardservices/socket_services.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace corvex::sim {

using namespace cardservices;

namespace {

// Where a card sits on its socket's own bus.
constexpr std::uint32_t kCardIo = 0x0100;
// The card's interrupt line on its socket bus, watched by each Socket and copied to whatever
// system line was granted.
constexpr std::uint32_t kCardIrq = 3;
// Base of attribute memory on the socket bus; tuple bytes and the configuration register are read
// and written relative to it.
constexpr std::uint64_t kCardAttribute = 0x10000;
// Size of the card's register block: granted-window offsets at or past it never reach the card,
// and requestIo refuses smaller windows.
constexpr std::uint32_t kCardBlockPorts = 64;
// Upper bound on attribute-memory scans, so a chain with no end marker still terminates.
constexpr std::uint32_t kAttributeBytes = 0x1000;
// Lines of the system board, never granted to a card.
constexpr std::uint16_t kSystemLines = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 8) | (1u << 13);
// Lowest port a granted window or a suggested base may start at.
constexpr std::uint32_t kFirstCardPort = 0x100;
constexpr std::uint32_t kSoftexRevision = 0x0312;
// OR'd into the configuration index when it is written to the card's configuration register.
constexpr std::uint8_t kCorLevelIrq = 0x40;

}  // namespace

// Unknown text gives nullopt rather than a default, so the caller decides how to treat a bad
// setting.
std::optional<CardServicesKind> cardServicesKind(const std::string& text) {
    if (text == "none") {
        return CardServicesKind::None;
    }
    if (text == "softex") {
        return CardServicesKind::Softex;
    }
    if (text == "other") {
        return CardServicesKind::Other;
    }
    return std::nullopt;
}

// None, and any value outside the listed ones, falls out of the switch and is named "none".
const char* cardServicesName(CardServicesKind kind) {
    switch (kind) {
        case CardServicesKind::Softex:
            return "softex";
        case CardServicesKind::Other:
            return "other";
        case CardServicesKind::None:
            break;
    }
    return "none";
}

// The resources a card must be built with so that it sits where Socket forwards its window, line
// and attribute reads.
AdapterResources SocketServices::cardSide() {
    return AdapterResources::pcCard(kCardIo, kCardIrq, kCardAttribute);
}

// ---- One socket ------------------------------------------------------------------------------

struct SocketServices::Socket final : IoRegion {
    // The card's line is watched on the private bus so that level changes reach the granted system
    // line even between window accesses.
    explicit Socket(Clock& clock, Machine& machine) : bus(clock), machine(machine) {
        bus.connect(kCardIrq, [this] { mirrorIrq(); });
    }
    // Disconnecting first stops the line callback from calling mirrorIrq on a socket whose claims
    // are being released.
    ~Socket() override {
        bus.disconnect(kCardIrq);
        withdraw();
    }

    // The granted I/O window forwards to the card's register block; after
    // every access the card's line is carried over to the granted one.
    std::uint8_t ioRead8(std::uint32_t offset) override {
        // Offsets past the card's block read as 0xFF; with a 128-port window, offset 70 gives 0xFF
        // and never touches the card.
        const std::uint8_t v = offset < kCardBlockPorts ? bus.read8(kCardIo + offset) : 0xFF;
        mirrorIrq();
        return v;
    }
    std::uint16_t ioRead16(std::uint32_t offset) override {
        const std::uint16_t v = offset < kCardBlockPorts ? bus.read16(kCardIo + offset) : 0xFFFF;
        mirrorIrq();
        return v;
    }
    void ioWrite8(std::uint32_t offset, std::uint8_t value) override {
        if (offset < kCardBlockPorts) {
            bus.write8(kCardIo + offset, value);
        }
        mirrorIrq();
    }
    void ioWrite16(std::uint32_t offset, std::uint16_t value) override {
        if (offset < kCardBlockPorts) {
            bus.write16(kCardIo + offset, value);
        }
        mirrorIrq();
    }
    void ioReadString16(std::uint32_t offset, std::uint16_t* words, std::size_t count) override {
        if (offset < kCardBlockPorts) {
            bus.readString16(kCardIo + offset, words, count);
        } else {
            std::fill(words, words + count, std::uint16_t{0xFFFF});
        }
        mirrorIrq();
    }
    void ioWriteString16(std::uint32_t offset, const std::uint16_t* words,
                         std::size_t count) override {
        if (offset < kCardBlockPorts) {
            bus.writeString16(kCardIo + offset, words, count);
        }
        mirrorIrq();
    }

    // Does nothing until an interrupt is granted; after that every call copies the card's current
    // level to the claimed line.
    void mirrorIrq() {
        if (irqClaim != Machine::kNoClaim) {
            machine.setIrq(irqClaim, bus.level(kCardIrq));
        }
    }
    // A plugged card can still be absent, so presence is asked of the card each time.
    bool hasCard() const { return card != nullptr && card->present(); }
    std::uint8_t attribute(std::uint32_t offset) {
        // The sum is widened to 64 bits so a large offset cannot wrap before it reaches the bus.
        return bus.read8(static_cast<std::uint64_t>(kCardAttribute + offset));
    }
    // The tuples of the card information structure (one byte at every even
    // address): the body of the first tuple of `code`.
    std::optional<std::vector<std::uint8_t>> tuple(std::uint8_t code) {
        // `at` counts tuple bytes, each stored at address 2*at. A tuple is code, link, then link
        // body bytes, so a tuple at 0 with link 5 puts the next code at byte 7, address 14. Code
        // 0xFF ends the chain; a body running past the scan bound is cut short.
        std::uint32_t at = 0;
        while (2 * at + 2 < kAttributeBytes) {
            const std::uint8_t c = attribute(2 * at);
            if (c == 0xFF) {
                return std::nullopt;
            }
            const std::uint8_t link = attribute(2 * (at + 1));
            if (c == code) {
                std::vector<std::uint8_t> body;
                for (std::uint32_t i = 0; i < link && 2 * (at + 2 + i) < kAttributeBytes; ++i) {
                    body.push_back(attribute(2 * (at + 2 + i)));
                }
                return body;
            }
            at += 2 + link;
        }
        return std::nullopt;
    }
    // Each claim is reset to kNoClaim once released, so a second call, as from the destructor,
    // releases nothing twice.
    void withdraw() {
        if (ioClaim != Machine::kNoClaim) {
            machine.release(ioClaim);
            ioClaim = Machine::kNoClaim;
        }
        if (irqClaim != Machine::kNoClaim) {
            machine.release(irqClaim);
            irqClaim = Machine::kNoClaim;
        }
    }

    // The socket's own bus; the card lives here, not on the main machine.
    Machine bus;
    Machine& machine;
    // Not owned; set by plug() and asked about presence on every use.
    Adapter* card = nullptr;
    std::string name;
    Machine::Claim ioClaim = Machine::kNoClaim;
    // ioBase and ioPorts describe the window only while ioClaim is held; socket() hides them
    // otherwise.
    std::uint16_t ioBase = 0;
    std::uint16_t ioPorts = 0;
    Machine::Claim irqClaim = Machine::kNoClaim;
    // Meaningful only while irqClaim is held.
    std::uint16_t irq = 0;
    // Set while a configuration is locked; requestConfiguration refuses a second one until
    // releaseConfiguration clears it.
    std::optional<std::uint8_t> configIndex;
    std::uint32_t configBase = 0;
    std::uint8_t vcc = 0;
    // Every status reported for this socket, in order; report() shows only the last.
    std::vector<std::uint32_t> cardStatus;
    std::optional<std::string> networkModel;
    std::uint16_t networkSocket = 0;
};

// ---- Construction and cards --------------------------------------------------------------------

SocketServices::SocketServices(Clock& clock, Machine& machine, CardServicesKind kind)
    : clock_(clock), machine_(machine), kind_(kind) {
    // Every socket gets its own bus, so cards at the same fixed addresses do not collide.
    for (auto& s : sockets_) {
        s = std::make_unique<Socket>(clock, machine);
    }
}

SocketServices::~SocketServices() {
    // Expiring the token makes pending scheduled and done callbacks return without touching this
    // object.
    alive_.reset();
}

Machine& SocketServices::socketBus(std::size_t socket) {
    // at() throws for a socket number past the last one.
    return sockets_.at(socket)->bus;
}

// Only stores the pointer and name; no event is sent, cardChanged does that.
void SocketServices::plug(std::size_t socket, Adapter& card, std::string name) {
    Socket& s = *sockets_.at(socket);
    s.card = &card;
    s.name = std::move(name);
}

// ---- Events ----------------------------------------------------------------------------------

void SocketServices::send(std::uint16_t socket, std::uint16_t code) {
    // A client's callback may register or deregister others: work on a copy.
    std::vector<EventSink> sinks;
    // The sinks are copied first because a sink may register or deregister clients while being
    // called.
    for (const auto& [handle, client] : clients_) {
        sinks.push_back(client.sink);
    }
    for (const auto& sink : sinks) {
        CardEvent e;
        e.socket = socket;
        e.code = code;
        sink(std::move(e));
    }
}

// Out-of-range socket numbers are ignored. The line is mirrored before the event so clients see
// the card's current level.
void SocketServices::cardChanged(std::size_t socket, bool present) {
    if (socket >= kSockets) {
        return;
    }
    sockets_[socket]->mirrorIrq();
    send(static_cast<std::uint16_t>(socket),
         present ? CS_EVENT_CARD_INSERTION : CS_EVENT_CARD_REMOVAL);
}

void SocketServices::suspend() {
    // Sent once, tagged with socket 0, rather than once per socket.
    send(0, CS_EVENT_PM_SUSPEND);
}

// Resume is told to clients as a fresh insertion on each occupied socket.
void SocketServices::resume() {
    for (std::size_t n = 0; n < kSockets; ++n) {
        if (sockets_[n]->hasCard()) {
            send(static_cast<std::uint16_t>(n), CS_EVENT_CARD_INSERTION);
        }
    }
}

bool SocketServices::resetRequest(std::uint16_t socket) {
    if (socket >= kSockets) {
        return false;
    }
    send(socket, CS_EVENT_RESET_REQUEST);
    return true;
}

// Handles are snapshotted and each is looked up again, so clients removed by an earlier sink are
// skipped.
void SocketServices::collectClientInfo(std::uint16_t maxLen) {
    std::vector<std::uint16_t> handles = clients();
    for (std::uint16_t handle : handles) {
        auto it = clients_.find(handle);
        if (it == clients_.end()) {
            continue;
        }
        // At least two bytes, so the MaxLen header always fits; with maxLen 0 the buffer has 2
        // bytes but bufferSize says 0. The shared_ptr keeps it alive until done runs.
        auto record = std::make_shared<std::vector<std::uint8_t>>(std::max<std::size_t>(maxLen, 2));
        (*record)[0] = static_cast<std::uint8_t>(maxLen & 0xFF);
        (*record)[1] = static_cast<std::uint8_t>(maxLen >> 8);
        CardEvent e;
        e.code = CS_EVENT_CLIENT_INFO;
        e.buffer = record->data();
        e.bufferSize = maxLen;
        // The answer is stored only if the services still exist and the client is still
        // registered.
        e.done = [this, handle, record, alive = std::weak_ptr<bool>(alive_)](std::uint32_t) {
            if (alive.expired()) {
                return;
            }
            auto c = clients_.find(handle);
            if (c != clients_.end()) {
                c->second.info = *record;
            }
        };
        it->second.sink(std::move(e));
    }
}

// ---- Reports ---------------------------------------------------------------------------------

SocketServices::SocketView SocketServices::socket(std::size_t n) const {
    // The window and interrupt are shown only while claimed, and vcc reads 0 unless a
    // configuration is locked.
    const Socket& s = *sockets_.at(n);
    SocketView v;
    if (s.ioClaim != Machine::kNoClaim) {
        v.ioBase = s.ioBase;
        v.ioPorts = s.ioPorts;
    }
    if (s.irqClaim != Machine::kNoClaim) {
        v.irq = s.irq;
    }
    v.configIndex = s.configIndex;
    v.vcc = s.configIndex ? s.vcc : 0;
    v.cardStatus = s.cardStatus;
    v.networkModel = s.networkModel;
    v.networkSocket = s.networkSocket;
    return v;
}

std::vector<std::uint16_t> SocketServices::clients() const {
    std::vector<std::uint16_t> handles;
    for (const auto& [handle, client] : clients_) {
        handles.push_back(handle);
    }
    return handles;
}

std::vector<std::uint8_t> SocketServices::clientInfo(std::uint16_t handle) const {
    auto it = clients_.find(handle);
    return it == clients_.end() ? std::vector<std::uint8_t>{} : it->second.info;
}

namespace {

// Little-endian; the caller must ensure o + 1 is inside the buffer.
std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t o) {
    return static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8));
}

// Reads up to a NUL or the buffer's end; the record's length field is not used to stop.
std::string textAt(const std::vector<std::uint8_t>& b, std::size_t o) {
    std::string t;
    while (o < b.size() && b[o] != 0) {
        t.push_back(static_cast<char>(b[o++]));
    }
    return t;
}

// The fields of a client-information record that its MaxLen allowed.
nlohmann::json clientInfoJson(const std::vector<std::uint8_t>& b) {
    nlohmann::json j = nlohmann::json::object();
    if (b.size() < 2) {
        return j;
    }
    // The declared MaxLen is capped by the bytes actually held, so a short record cannot be read
    // past its end.
    const std::size_t maxLen = std::min<std::size_t>(u16At(b, 0), b.size());
    j["MaxLen"] = u16At(b, 0);
    static constexpr const char* kFields[] = {
        "InfoLen",    "Attributes", "Revision",           "CSLevel",           "RevDate",
        "NameOffset", "NameLength", "VendorStringOffset", "VendorStringLength"};
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        // Fields sit at offsets 2, 4, 6 and so on, each shown only if it fits: with maxLen 8 only
        // InfoLen, Attributes and Revision appear.
        const std::size_t o = 2 + 2 * i;
        if (maxLen >= o + 2) {
            j[kFields[i]] = u16At(b, o);
        }
    }
    // 20 bytes are needed before the name and vendor offsets and lengths at 12 to 19 can be read.
    if (maxLen >= 20) {
        const std::size_t nameOffset = u16At(b, 12);
        const std::size_t nameLength = u16At(b, 14);
        if (nameLength > 0 && nameOffset + nameLength <= maxLen) {
            j["Name"] = textAt(b, nameOffset);
        }
        const std::size_t vendorOffset = u16At(b, 16);
        const std::size_t vendorLength = u16At(b, 18);
        if (vendorLength > 0 && vendorOffset + vendorLength <= maxLen) {
            j["VendorString"] = textAt(b, vendorOffset);
        }
    }
    return j;
}

}  // namespace

// Card presence is asked of the card itself, so a plugged but absent card shows as null.
std::string SocketServices::report() const {
    nlohmann::json j;
    j["services"] = cardServicesName(kind_);
    j["sockets"] = nlohmann::json::array();
    for (std::size_t n = 0; n < kSockets; ++n) {
        const Socket& s = *sockets_[n];
        const SocketView v = socket(n);
        nlohmann::json o;
        o["socket"] = n;
        o["card"] = s.card != nullptr && s.card->present() ? nlohmann::json(s.name) : nullptr;
        o["window"] = v.ioBase ? nlohmann::json{{"base", *v.ioBase}, {"ports", v.ioPorts}}
                               : nlohmann::json(nullptr);
        o["interrupt"] = v.irq ? nlohmann::json(*v.irq) : nlohmann::json(nullptr);
        o["configurationIndex"] = v.configIndex ? nlohmann::json(*v.configIndex) : nullptr;
        o["vcc"] = v.vcc;
        o["cardStatus"] =
            v.cardStatus.empty() ? nlohmann::json(nullptr) : nlohmann::json(v.cardStatus.back());
        o["networkDevice"] =
            v.networkModel ? nlohmann::json{{"model", *v.networkModel}, {"socket", v.networkSocket}}
                           : nlohmann::json(nullptr);
        j["sockets"].push_back(o);
    }
    j["clients"] = nlohmann::json::array();
    for (const auto& [handle, client] : clients_) {
        j["clients"].push_back({{"handle", handle}, {"clientInfo", clientInfoJson(client.info)}});
    }
    return j.dump();
}

// ---- CardServices ------------------------------------------------------------------------------

SocketServices::Socket* SocketServices::socketFor(std::uint16_t handle, std::uint16_t socket,
                                                  RETCODE& rc, bool needCard) {
    // Checks run handle, socket, card in that order, and rc is set on every path, success
    // included.
    if (clients_.count(handle) == 0) {
        rc = CS_BAD_HANDLE;
        return nullptr;
    }
    if (socket >= kSockets) {
        rc = CS_BAD_SOCKET;
        return nullptr;
    }
    Socket* s = sockets_[socket].get();
    if (needCard && !s->hasCard()) {
        rc = CS_NO_CARD;
        return nullptr;
    }
    rc = CS_SUCCESS;
    return s;
}

// Every kind reports the same socket count and level; only revision and vendor string differ.
RETCODE SocketServices::getInfo(CS_INFO& info) {
    info.Count = kSockets;
    info.CSLevel = 0x0500;
    if (kind_ == CardServicesKind::Softex) {
        info.Revision = kSoftexRevision;
        info.VendorString = std::string(kSoftexVendor);
    } else {
        info.Revision = 0x0100;
        info.VendorString = "Tallis Systems PC Card Manager";
    }
    return CS_SUCCESS;
}

RETCODE SocketServices::registerClient(const REGISTER_CLIENT& args, EventSink sink,
                                       std::uint16_t& handle) {
    // An empty sink is refused before a handle is used up.
    if (!sink) {
        return CS_BAD_ARGS;
    }
    handle = nextHandle_++;
    // Handles wrap past 0xFFFF back to 1, skipping 0.
    if (nextHandle_ == 0) {
        nextHandle_ = 1;
    }
    clients_[handle] = Client{std::move(sink), {}};
    // Attributes 0x0008 ask for an artificial insertion per occupied socket,
    // sent once the registration has returned.
    if ((args.Attributes & 0x0008) != 0) {
        // Scheduled with zero delay so the insertions arrive after registration returns. The
        // client is looked up for each socket because its sink may deregister it, and the sink is
        // copied before the call for the same reason.
        clock_.schedule(0, [this, handle, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) {
                return;
            }
            for (std::size_t n = 0; n < kSockets; ++n) {
                auto it = clients_.find(handle);
                if (it == clients_.end()) {
                    return;
                }
                if (sockets_[n]->hasCard()) {
                    CardEvent e;
                    e.socket = static_cast<std::uint16_t>(n);
                    e.code = CS_EVENT_CARD_INSERTION;
                    EventSink sink = it->second.sink;
                    sink(std::move(e));
                }
            }
        });
    }
    return CS_SUCCESS;
}

RETCODE SocketServices::deregisterClient(std::uint16_t handle) {
    // Erasing an unknown handle removes nothing and is reported as a bad handle.
    return clients_.erase(handle) == 0 ? CS_BAD_HANDLE : CS_SUCCESS;
}

RETCODE SocketServices::readTuple(std::uint16_t handle, std::uint16_t socket, std::uint8_t code,
                                  std::uint8_t* data, std::uint16_t size, std::uint16_t& length) {
    RETCODE rc;
    Socket* s = socketFor(handle, socket, rc, true);
    if (s == nullptr) {
        return rc;
    }
    // Only the first tuple with this code is returned.
    auto body = s->tuple(code);
    if (!body) {
        return CS_NO_MORE_ITEMS;
    }
    // length is the full body size even when fewer bytes fit: a 10-byte body with size 4 copies 4
    // and reports 10.
    length = static_cast<std::uint16_t>(body->size());
    std::memcpy(data, body->data(), std::min<std::size_t>(size, body->size()));
    return CS_SUCCESS;
}

// Probes by claiming the range against a region that answers nothing, then releasing it at once;
// the claim never outlives the call.
bool SocketServices::portsFree(std::uint32_t base, std::uint32_t count) {
    struct Nothing final : IoRegion {
        std::uint8_t ioRead8(std::uint32_t) override { return 0xFF; }
        std::uint16_t ioRead16(std::uint32_t) override { return 0xFFFF; }
        void ioWrite8(std::uint32_t, std::uint8_t) override {}
        void ioWrite16(std::uint32_t, std::uint16_t) override {}
    } probe;
    const Machine::Claim c = machine_.claimIo(base, count, probe);
    if (c == Machine::kNoClaim) {
        return false;
    }
    machine_.release(c);
    return true;
}

RETCODE SocketServices::requestIo(std::uint16_t handle, const IO_REQ& req) {
    RETCODE rc;
    Socket* s = socketFor(handle, req.Socket, rc, true);
    if (s == nullptr) {
        return rc;
    }
    if (s->ioClaim != Machine::kNoClaim) {
        return CS_IN_USE;
    }
    // The window must cover the whole 64-port block; larger windows are allowed and read 0xFF past
    // it.
    if (req.NumPorts1 < kCardBlockPorts) {
        return CS_BAD_SIZE;
    }
    // Widened so base plus count cannot wrap: base 0xFFE0 with 64 ports ends at 0x10020 and is
    // refused.
    if (req.BasePort1 < kFirstCardPort || std::uint32_t{req.BasePort1} + req.NumPorts1 > 0x10000) {
        return CS_BAD_BASE;
    }
    // A one-shot refusal: it fires once and clears itself.
    if (refuse_ == Refuse::Io) {
        refuse_ = Refuse::None;
        return CS_OUT_OF_RESOURCE;
    }
    // The Socket is registered as the region, so accesses to the window reach its forwarding
    // methods.
    const Machine::Claim c = machine_.claimIo(req.BasePort1, req.NumPorts1, *s);
    if (c == Machine::kNoClaim) {
        return CS_IN_USE;
    }
    s->ioClaim = c;
    s->ioBase = req.BasePort1;
    s->ioPorts = req.NumPorts1;
    return CS_SUCCESS;
}

RETCODE SocketServices::releaseIo(std::uint16_t handle, const IO_REQ& req) {
    RETCODE rc;
    // No card is needed, so resources can be returned after the card is removed; the base must
    // match the granted one.
    Socket* s = socketFor(handle, req.Socket, rc, false);
    if (s == nullptr) {
        return rc;
    }
    if (s->ioClaim == Machine::kNoClaim || s->ioBase != req.BasePort1) {
        return CS_BAD_ARGS;
    }
    machine_.release(s->ioClaim);
    s->ioClaim = Machine::kNoClaim;
    return CS_SUCCESS;
}

RETCODE SocketServices::requestIrq(std::uint16_t handle, IRQ_REQ& req) {
    RETCODE rc;
    Socket* s = socketFor(handle, req.Socket, rc, true);
    if (s == nullptr) {
        return rc;
    }
    if (s->irqClaim != Machine::kNoClaim) {
        return CS_IN_USE;
    }
    if (refuse_ == Refuse::Irq) {
        refuse_ = Refuse::None;
        return CS_BAD_IRQ;
    }
    std::optional<std::uint16_t> line;
    if ((req.IRQInfo1 & 0x10) != 0) {
        for (std::uint16_t n = 0; n < 16 && !line; ++n) {
            const std::uint16_t bit = static_cast<std::uint16_t>(1u << n);
            if ((req.IRQInfo2 & bit) != 0 && (kSystemLines & bit) == 0 && !machine_.irqClaimed(n)) {
                line = n;
            }
        }
    } else {
        // Otherwise the low nibble names one exact line, refused if it is a system line or already
        // claimed.
        const std::uint16_t n = req.IRQInfo1 & 0x0F;
        if (((kSystemLines >> n) & 1) == 0 && !machine_.irqClaimed(n)) {
            line = n;
        }
    }
    if (!line) {
        return CS_BAD_IRQ;
    }
    s->irqClaim = machine_.claimIrq(*line);
    s->irq = *line;
    req.AssignedIRQ = *line;
    // Mirrors at once so a level the card already holds is not missed until the next access.
    s->mirrorIrq();
    return CS_SUCCESS;
}

RETCODE SocketServices::releaseIrq(std::uint16_t handle, const IRQ_REQ& req) {
    RETCODE rc;
    Socket* s = socketFor(handle, req.Socket, rc, false);
    if (s == nullptr) {
        return rc;
    }
    // The line given back must be the one granted.
    if (s->irqClaim == Machine::kNoClaim || s->irq != req.AssignedIRQ) {
        return CS_BAD_IRQ;
    }
    machine_.release(s->irqClaim);
    s->irqClaim = Machine::kNoClaim;
    return CS_SUCCESS;
}

RETCODE SocketServices::requestConfiguration(std::uint16_t handle, const CONFIG_REQ& req) {
    RETCODE rc;
    Socket* s = socketFor(handle, req.Socket, rc, true);
    if (s == nullptr) {
        return rc;
    }
    if (s->configIndex) {
        return CS_CONFIGURATION_LOCKED;
    }
    // One-shot refusal, like the I/O one.
    if (refuse_ == Refuse::Configuration) {
        refuse_ = Refuse::None;
        return CS_BAD_ARGS;
    }
    // The index must be one of the card's configuration table entries.
    bool known = false;
    // Walks the whole tuple chain as tuple() does, matching any configuration-table entry whose
    // first body byte carries this index in its low six bits.
    std::uint32_t at = 0;
    while (2 * at + 2 < kAttributeBytes) {
        const std::uint8_t code = s->attribute(2 * at);
        if (code == 0xFF) {
            break;
        }
        const std::uint8_t link = s->attribute(2 * (at + 1));
        if (code == CISTPL_CFTABLE_ENTRY && link > 0 &&
            (s->attribute(2 * (at + 2)) & 0x3F) == req.ConfigIndex) {
            known = true;
        }
        at += 2 + link;
    }
    if (!known) {
        return CS_BAD_ARGS;
    }
    // Only a Vcc of 50 is accepted.
    if (req.Vcc != 50) {
        return CS_BAD_VCC;
    }
    s->configIndex = req.ConfigIndex;
    s->configBase = req.ConfigBase;
    s->vcc = req.Vcc;
    // Writing the index to the card's configuration register is what enables the card;
    // releaseConfiguration writes 0 back to the same place.
    s->bus.write8(kCardAttribute + req.ConfigBase,
                  static_cast<std::uint8_t>(req.ConfigIndex | kCorLevelIrq));
    return CS_SUCCESS;
}

RETCODE SocketServices::releaseConfiguration(std::uint16_t handle, std::uint16_t socket) {
    RETCODE rc;
    Socket* s = socketFor(handle, socket, rc, false);
    if (s == nullptr) {
        return rc;
    }
    if (!s->configIndex) {
        return CS_BAD_ARGS;
    }
    s->bus.write8(kCardAttribute + s->configBase, 0);
    s->configIndex.reset();
    return CS_SUCCESS;
}

RETCODE SocketServices::availableIo(std::uint16_t handle, IO_RANGE_REQ& req) {
    if (kind_ != CardServicesKind::Softex) {
        return CS_UNSUPPORTED_FUNCTION;
    }
    if (clients_.count(handle) == 0) {
        return CS_BAD_HANDLE;
    }
    // A zero length is treated as one port.
    const std::uint32_t length = std::max<std::uint32_t>(req.Length, 1);
    // Bases step by 16 from the larger of Low and 0x100 while the range ends within High and the
    // port space. Each test covers one port beyond the range: Low 0x300 with Length 32 first
    // checks 33 ports at 0x300.
    for (std::uint32_t base = std::max<std::uint32_t>(req.Low, kFirstCardPort);
         base + length - 1 <= req.High && base + length <= 0x10000; base += 16) {
        if (portsFree(base, length + 1)) {
            req.Base = static_cast<std::uint16_t>(base);
            return CS_SUCCESS;
        }
    }
    return CS_OUT_OF_RESOURCE;
}

RETCODE SocketServices::reportCardStatus(std::uint16_t handle, std::uint16_t socket,
                                         std::uint32_t status) {
    if (kind_ != CardServicesKind::Softex) {
        return CS_UNSUPPORTED_FUNCTION;
    }
    RETCODE rc;
    Socket* s = socketFor(handle, socket, rc, false);
    if (s == nullptr) {
        return rc;
    }
    // Statuses accumulate; nothing is ever removed.
    s->cardStatus.push_back(status);
    return CS_SUCCESS;
}

RETCODE SocketServices::reportNetworkDevice(std::uint16_t handle, const std::uint8_t* record,
                                            std::uint32_t length) {
    if (kind_ != CardServicesKind::Softex) {
        return CS_UNSUPPORTED_FUNCTION;
    }
    // The record is 50 bytes of model name followed by a little-endian socket number in bytes 50
    // and 51.
    if (length != 52) {
        return CS_BAD_ARG_LENGTH;
    }
    const std::uint16_t socket = static_cast<std::uint16_t>(record[50] | (record[51] << 8));
    RETCODE rc;
    Socket* s = socketFor(handle, socket, rc, false);
    if (s == nullptr) {
        return rc;
    }
    std::string model;
    // The model stops at the first NUL or after 50 bytes.
    for (std::size_t i = 0; i < 50 && record[i] != 0; ++i) {
        model.push_back(static_cast<char>(record[i]));
    }
    s->networkModel = model;
    s->networkSocket = socket;
    return CS_SUCCESS;
}

RETCODE SocketServices::internalRevision(std::uint32_t& revision) {
    if (kind_ != CardServicesKind::Softex) {
        return CS_UNSUPPORTED_FUNCTION;
    }
    revision = kSoftexRevision;
    return CS_SUCCESS;
}

}  // namespace corvex::sim
