/*
 * Puts a test in a known starting state and lets it work dialogs by control id. Certificates reach
 * a store in two ways: Import runs the importer and checks its status, while CopyIn places a raw
 * file in the store's directory. Choose and Click send a dialog what a user's action would send,
 * and the readers after them look at the controls that result. Message boxes pile up in host_
 * until TakeBoxes empties it.
 */
#pragma once
// The security pages offscreen: built-in resources, the user's stores of a throw-away machine
// filled from the test certificates, the supplicant facts the pages read, and helpers that act
// as the user would.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/OsFacts.h"
#include "platform/certstore/CertStore.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/testing/ToolkitTest.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"
#include "security/AegisSession.h"

namespace zentrel::test {

inline constexpr const char* kAliceHash = "c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae";
inline constexpr const char* kCaHash = "7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb";

class SecurityTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        setenv("LC_ALL", "C", 1);
        std::string error;
        // GoogleTest skips the test body after a fatal failure in SetUp but still runs TearDown.
        ASSERT_TRUE(res::installBuiltinResources(&error)) << error;
        G_bWpaCapable = 1;
        G_nAegisLevel = 6;
        G_enumOsVersion = OS_WINXP;
    }
    void TearDown() override {
        G_bWpaCapable = 0;
        G_nAegisLevel = 0;
        ToolkitTest::TearDown();
    }
    // The default machine's stores: the CA in ROOT, Alice's bundle in MY.
    void DefaultStores() {
        Import("ROOT", "ca.pem");
        Import("MY", "alice.p12", "test");
    }
    void Import(const std::string& store, const std::string& file, std::optional<std::string> password = {},
                std::optional<std::string> name = {}) {
        // A file that cannot be opened leaves data empty; nothing reports it before the importer's
        // status is checked.
        std::ifstream in(std::filesystem::path(ZENTREL_TEST_CERTS) / file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        certs::ImportOptions o;
        o.password = std::move(password);
        o.friendlyName = std::move(name);
        auto r = certs::importCertificates(store, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, o);
        ASSERT_EQ(r.status, certs::ImportStatus::kOk) << file << ": " << r.message;
    }
    // copy_file throws when the target exists, so the new name must not be taken in that store
    // yet.
    void CopyIn(const std::string& store, const std::string& file, const std::string& as) {
        std::filesystem::create_directories(machine() / "certs" / store);
        std::filesystem::copy_file(std::filesystem::path(ZENTREL_TEST_CERTS) / file, machine() / "certs" / store / as);
    }
    // The result is dereferenced unchecked, so hex must be a valid thumbprint.
    static certs::Bytes Hash(const char* hex) { return *certs::parseThumbprint(hex); }

    // The user picks a row of a drop-down list.
    static void Choose(CWnd& dlg, int id, int row) {
        auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(id));
        ASSERT_TRUE(combo) << id;
        ASSERT_NE(combo->SetCurSel(row), CB_ERR) << id << " row " << row;
        // Setting a row from code sends no notification, as in Win32, so the page is told by this
        // message: the id in the low word, CBN_SELCHANGE in the high one.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), CBN_SELCHANGE), 0);
    }
    static void Click(CWnd& dlg, int id) {
        auto* b = static_cast<CButton*>(dlg.GetDlgItem(id));
        ASSERT_TRUE(b) << id;
        b->Click();
    }
    static std::vector<std::string> Rows(CWnd& dlg, int id) {
        std::vector<std::string> out;
        auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(id));
        for (int i = 0; combo && i < combo->GetCount(); ++i) out.push_back(combo->GetLBText(i));
        return out;
    }
    // Unlike Rows, which gives an empty list for a missing control, these three need the id to
    // exist in dlg.
    static int Sel(CWnd& dlg, int id) { return static_cast<CComboBox*>(dlg.GetDlgItem(id))->GetCurSel(); }
    static bool Visible(CWnd& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowVisible(); }
    static bool Enabled(CWnd& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowEnabled(); }
    // Message texts shown since the last call, with their icons.
    std::vector<std::string> TakeBoxes() {
        std::vector<std::string> out = host_.boxTexts();
        host_.boxes.clear();
        return out;
    }
    // Leaves the boxes in place, so call it before TakeBoxes. MB_OKCANCEL | MB_ICONQUESTION, 0x21,
    // gives 0x20.
    std::vector<UINT> TakeIcons() {
        std::vector<UINT> out;
        for (const auto& b : host_.boxes) out.push_back(b.request.type & MB_ICONMASK);
        return out;
    }
};

}  // namespace zentrel::test
