#pragma once
// The tray agent's queue against the simulated adapter: the built-in resources, the offscreen
// toolkit on the virtual clock, the default world's driver registered in-process, and an agent
// window whose timer 2 does what the monitor does with it (resume the queue). Every driver
// request is recorded in order.
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "app/ActionQueue.h"
#include "app/HideDlg.h"
#include "app/OsFacts.h"
#include "platform/device/Device.h"
#include "platform/toolkit/testing/ToolkitTest.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"
#include "security/AegisSession.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"
#include "sim/core/Simulator.h"

namespace zentrel::test {

// The agent without its start-up: a window for the timers, the queue and the executor.
class TestAgent : public CHideDlg {
public:
    std::vector<UINT_PTR> timersFired;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        G_pHideDlg = this;
        return TRUE;
    }
    void OnTimer(UINT_PTR nIDEvent) override {
        // The link watch only reads for the journal; the executor's own timers are what is told.
        if (nIDEvent == kLinkWatchTimer) {
            KillTimer(kLinkWatchTimer);
            return;
        }
        timersFired.push_back(nIDEvent);
        if (nIDEvent == kScanTimer && !m_otpDlg.IsOpen()) {
            KillTimer(kScanTimer);
            ActionExec();
        }
    }
    void OnDestroy() override { CDialog::OnDestroy(); }
};

struct LoggedRequest {
    bool set;
    std::uint32_t oid;  // as sent: sets carry the set bit
    std::string payloadHex;
};

class AgentTest : public ToolkitTest {
protected:
    static constexpr std::uint32_t S(std::uint32_t oid) { return oid | QU_OID_SET_BIT; }

    void SetUp() override {
        ToolkitTest::SetUp();
        std::string error;
        ASSERT_TRUE(res::installBuiltinResources(&error)) << error;
        G_enumOsVersion = OS_WINXP;
        G_bWow64 = 0;
        G_bAdministrator = 1;
        G_bWpaCapable = 0;
        G_bAegisInUse = 0;
        G_usNdisVersion = 0x0501;
        G_enumWirelessMode = 0;
        G_bBgRegionFromDriver = 0;
        G_bARegionFromDriver = 0;
        G_ulCountryRegion = 0;
        G_SavedAdvancedConfig = AdvancedConfig{};
        G_bWepError = 0;
        G_bScanIssued = 0;
        std::memset(&G_AegisCredentials, 0, sizeof G_AegisCredentials);
        G_pBssidListBuf = new std::uint8_t[kBssidListBufferSize]();
    }
    void TearDown() override {
        if (agent_) agent_->DestroyWindow();
        agent_.reset();
        EmptyActionQueue();
        EmptyOidRequestQueue();
        delete[] G_pBssidListBuf;
        G_pBssidListBuf = nullptr;
        if (!device_.empty()) dev::unregisterEndpoint(device_);
        G_pHideDlg = nullptr;
        ToolkitTest::TearDown();
    }

    // The default world with `adapter` serving G_szDevicePath, and the agent window.
    void Start(const std::string& adapter = "qb50-0") {
        std::ifstream in(ZENTREL_SIM_WORLDS "/default.json");
        ASSERT_TRUE(in);
        std::string error;
        sim_ = sim::Simulator::create(nlohmann::json::parse(in), clock_, error);
        ASSERT_TRUE(sim_) << error;
        device_ = sim_->deviceName(adapter);
        dev::registerEndpoint(device_, sim_->endpoint(adapter));
        std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", device_.c_str());
        sim_->onRequest([this](const sim::RequestLogEntry& e) {
            log_.push_back({e.set, e.oid, e.payloadHex});
        });
        agent_ = std::make_unique<TestAgent>();
        ASSERT_TRUE(agent_->Create(IDD_HIDE));
        clock_.advance(3000);  // the driver's own first scan
        log_.clear();
    }

    std::vector<std::uint32_t> Sets() const {
        std::vector<std::uint32_t> out;
        for (const auto& r : log_)
            if (r.set) out.push_back(r.oid);
        return out;
    }
    std::vector<LoggedRequest> SetsOf(std::uint32_t oid) const {
        std::vector<LoggedRequest> out;
        for (const auto& r : log_)
            if (r.set && r.oid == oid) out.push_back(r);
        return out;
    }
    std::size_t Count(std::uint32_t oid) const {
        std::size_t n = 0;
        for (const auto& r : log_) n += r.oid == oid;
        return n;
    }
    // The u32 at byte `offset` of a logged payload.
    static std::uint32_t Word(const std::string& hex, std::size_t offset = 0) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16);
        return v;
    }

    // A zero-filled record with the values every profile of these tests shares.
    static ProfileSetting* NewProfile(const std::string& ssid, std::uint32_t networkType, std::uint32_t auth,
                                      std::uint32_t encryption) {
        ProfileSetting* p = AllocProfileSetting();
        p->Ssid.SsidLength = static_cast<std::uint32_t>(ssid.size());
        std::memcpy(p->Ssid.Ssid, ssid.data(), ssid.size());
        p->NetworkType = networkType;
        p->PreambleType = 0;
        p->RtsThreshold = 2347;
        p->AuthMode = auth;
        p->EncryptionStatus = encryption;
        p->bDisassociate = 1;
        return p;
    }
    static void AddWepKey(ProfileSetting& p, int index, const std::string& hexKey, bool transmit = false) {
        std::vector<std::uint8_t> material(hexKey.size() / 2);
        HexToBytes(hexKey, material.data(), material.size());
        static const std::uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        auto block = BuildNdisKey(index | (transmit ? NDIS_KEY_TRANSMIT : 0), material.data(),
                                  static_cast<std::uint32_t>(material.size()), broadcast);
        p.WepKey[index].pWepKey = AllocProfileKeyBlock(static_cast<std::uint32_t>(block.size()));
        std::memcpy(p.WepKey[index].pWepKey, block.data(), block.size());
        p.WepKey[index].WepKeySize = static_cast<std::uint32_t>(block.size());
    }

    // Queues and, when it is the only entry, runs, as the callers of the queue do.
    void Queue(UINT kind, void* data) {
        if (agent_->QueueAction(kind, data)) agent_->ActionExec();
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::string device_;
    std::unique_ptr<TestAgent> agent_;
    std::vector<LoggedRequest> log_;
};

}  // namespace zentrel::test
