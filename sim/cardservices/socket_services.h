// Simulated PC Card services running the machine's two PC Card sockets:
// Softex's, or another vendor's (which has no vendor-specific functions).
//
// A card in a socket sits on a bus of its own (the socket's card side) and
// answers on the machine only through what a client was granted: RequestIO
// places its register block at the asked base when that range is free on the
// machine, RequestIRQ carries its interrupt line to a free line of the
// machine, RequestConfiguration writes its Configuration Option Register.
// Each release withdraws the grant, after which the card reads all ones.
//
// Card events (insertion, removal, suspend, reset request, client
// information) go to every registered client through its event sink.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cardservices.h"
#include "platform/clock.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/machine.h"

namespace corvex::sim {

enum class CardServicesKind { None, Softex, Other };

// "none", "softex", "other"; nothing for another text.
std::optional<CardServicesKind> cardServicesKind(const std::string& text);
const char* cardServicesName(CardServicesKind kind);

class SocketServices final : public cardservices::CardServices {
  public:
    static constexpr std::size_t kSockets = 2;
    // The card's side of a socket: where a card sits on its socket's own bus.
    static AdapterResources cardSide();

    SocketServices(Clock& clock, Machine& machine, CardServicesKind kind);
    ~SocketServices() override;
    SocketServices(const SocketServices&) = delete;
    SocketServices& operator=(const SocketServices&) = delete;

    CardServicesKind kind() const { return kind_; }
    // The bus a card in `socket` plugs into (with cardSide() resources).
    Machine& socketBus(std::size_t socket);
    // Puts a card (already on the socket's bus) into the socket; `name`
    // names it in reports. One card per socket.
    void plug(std::size_t socket, Adapter& card, std::string name);

    // ---- Events to every registered client ---------------------------------------------------
    // The card of `socket` left (false) or entered (true) its socket.
    void cardChanged(std::size_t socket, bool present);
    void suspend();
    void resume();
    // RESET_REQUEST for a socket; false for a socket the machine lacks.
    bool resetRequest(std::uint16_t socket);
    // CLIENT_INFO to every client with a record of `maxLen` bytes.
    void collectClientInfo(std::uint16_t maxLen);

    // What each socket holds and what each client said, as JSON text.
    std::string report() const;

    // ---- Inspection for tests ------------------------------------------------------------------
    struct SocketView {
        std::optional<std::uint16_t> ioBase;
        std::uint16_t ioPorts = 0;
        std::optional<std::uint16_t> irq;
        std::optional<std::uint8_t> configIndex;
        std::uint8_t vcc = 0;
        std::vector<std::uint32_t> cardStatus;  // every report, oldest first
        std::optional<std::string> networkModel;
        std::uint16_t networkSocket = 0;
    };
    SocketView socket(std::size_t n) const;
    std::vector<std::uint16_t> clients() const;
    // The CLIENT_INFO record a client last gave (empty when none).
    std::vector<std::uint8_t> clientInfo(std::uint16_t handle) const;
    // Next requests of these kinds fail (for tests of partial attaches).
    enum class Refuse { None, Io, Irq, Configuration };
    void refuseNext(Refuse what) { refuse_ = what; }

    // ---- CardServices ------------------------------------------------------------------------
    cardservices::RETCODE getInfo(cardservices::CS_INFO& info) override;
    cardservices::RETCODE registerClient(const cardservices::REGISTER_CLIENT& args,
                                         cardservices::EventSink sink,
                                         std::uint16_t& handle) override;
    cardservices::RETCODE deregisterClient(std::uint16_t handle) override;
    cardservices::RETCODE readTuple(std::uint16_t handle, std::uint16_t socket, std::uint8_t code,
                                    std::uint8_t* data, std::uint16_t size,
                                    std::uint16_t& length) override;
    cardservices::RETCODE requestIo(std::uint16_t handle, const cardservices::IO_REQ& req) override;
    cardservices::RETCODE releaseIo(std::uint16_t handle, const cardservices::IO_REQ& req) override;
    cardservices::RETCODE requestIrq(std::uint16_t handle, cardservices::IRQ_REQ& req) override;
    cardservices::RETCODE releaseIrq(std::uint16_t handle,
                                     const cardservices::IRQ_REQ& req) override;
    cardservices::RETCODE requestConfiguration(std::uint16_t handle,
                                               const cardservices::CONFIG_REQ& req) override;
    cardservices::RETCODE releaseConfiguration(std::uint16_t handle, std::uint16_t socket) override;
    cardservices::RETCODE availableIo(std::uint16_t handle,
                                      cardservices::IO_RANGE_REQ& req) override;
    cardservices::RETCODE reportCardStatus(std::uint16_t handle, std::uint16_t socket,
                                           std::uint32_t status) override;
    cardservices::RETCODE reportNetworkDevice(std::uint16_t handle, const std::uint8_t* record,
                                              std::uint32_t length) override;
    cardservices::RETCODE internalRevision(std::uint32_t& revision) override;

    struct Socket;

  private:
    struct Client {
        cardservices::EventSink sink;
        std::vector<std::uint8_t> info;
    };
    Socket* socketFor(std::uint16_t handle, std::uint16_t socket, cardservices::RETCODE& rc,
                      bool needCard);
    void send(std::uint16_t socket, std::uint16_t code);
    bool portsFree(std::uint32_t base, std::uint32_t count);

    Clock& clock_;
    Machine& machine_;
    CardServicesKind kind_;
    std::array<std::unique_ptr<Socket>, kSockets> sockets_;
    std::map<std::uint16_t, Client> clients_;
    std::uint16_t nextHandle_ = 1;
    Refuse refuse_ = Refuse::None;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvex::sim
