#pragma once
// The world's RADIUS server: a real FreeRADIUS that `zentrel-sim serve` starts for a world with
// 802.1X networks, in the foreground under the current user, on a free loopback port, with a
// configuration generated under run/radius/ (each network's users and EAP methods, the server
// certificate and key and the CA of certs/radius/), its log in log/radius.log. The shared secret
// is the machine directory's radius.secret (mode 0600, made on first use). FreeRADIUS dies with
// the simulator.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sim/auth/AuthenticatorFactory.h"

namespace zentrel::sim {

struct RadiusNetwork {
    std::string ssid;
    std::array<std::uint8_t, 6> bssid{};
    std::vector<std::pair<std::string, std::string>> users;  // name, password
    std::vector<std::string> methods;                          // EAP method names, preferred first
    std::string tlsMaxVersion = "1.3";                         // "1.2": a server that offers no more
    bool sessionCache = true;                                  // sessions kept for resumption
};

// The 802.1X networks of a world (WPA-EAP, WPA2-EAP, WEP with users) as world.json gives them.
std::vector<RadiusNetwork> radiusNetworks(const nlohmann::json& world);
// EAP methods a network gets when the world names none.
std::vector<std::string> defaultRadiusMethods();

// The machine directory's shared secret, made when missing; empty when it cannot be.
std::string radiusSecret(const std::filesystem::path& machineDir, std::string& error);

class RadiusServer {
public:
    explicit RadiusServer(std::filesystem::path machineDir);
    ~RadiusServer();
    RadiusServer(const RadiusServer&) = delete;
    RadiusServer& operator=(const RadiusServer&) = delete;

    enum class Start { kStarted, kNotInstalled, kFailed };
    // `notes`: what the user must hear (methods FreeRADIUS cannot serve, by network).
    Start start(const std::vector<RadiusNetwork>& networks, std::vector<std::string>& notes, std::string& error);
    void stop();

    std::shared_ptr<const simauth::RadiusServerLink> link() const { return link_; }
    nlohmann::json status() const;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::shared_ptr<simauth::RadiusServerLink> link_;
};

}  // namespace zentrel::sim
