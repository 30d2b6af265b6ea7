// Certificate descriptions of the user's stores and the selection dialog: what each store
// shows, the bounded copies and conversions, look-up by hash, preselection, OK and Cancel.
#include <cstring>

#include "SecurityFixture.h"
#include "platform/toolkit/ListCtrl.h"
#include "security/CertDescription.h"
#include "security/Dot1xSettings.h"
#include "security/SelectCertDlg.h"

namespace zentrel::test {
namespace {

struct Described {
    std::string subject, issuer, expiry, friendly;
    bool hasSubject, hasIssuer;
    std::string hash;
};

std::vector<Described> Describe(const char* store) {
    std::vector<CertDescription*> list;
    EnumStoreCertificates(list, store);
    std::vector<Described> out;
    for (const CertDescription* d : list)
        out.push_back({CertText(d->pszSubject), CertText(d->pszIssuer), CertText(d->pszExpiry), FriendlyNameText(d),
                       d->pszSubject != nullptr, d->pszIssuer != nullptr,
                       certs::thumbprintText({d->pHash, d->dwHashLen})});
    FreeCertDescriptions(list);
    return out;
}

using CertificatesTest = SecurityTest;

TEST_F(CertificatesTest, EachStoreIsDescribedInStoreOrder) {
    DefaultStores();
    Import("MY", "nocn.pem");
    CopyIn("MY", "alice.pem", "zz-alice-again.pem");  // the same certificate once more, without a name
    const auto my = Describe("MY");
    ASSERT_EQ(my.size(), 3u);
    // The entry without a common name or friendly name.
    EXPECT_FALSE(my[0].hasSubject);
    EXPECT_FALSE(my[0].hasIssuer);
    EXPECT_EQ(my[0].friendly, "");
    EXPECT_EQ(my[0].expiry, "12/15/2036");
    EXPECT_EQ(my[1].subject, "alice");
    EXPECT_EQ(my[1].issuer, "Example Corp Root CA");
    EXPECT_EQ(my[1].friendly, "Alice (Corp Wi-Fi)");
    EXPECT_EQ(my[1].hash, kAliceHash);
    EXPECT_EQ(my[2].hash, kAliceHash);
    EXPECT_EQ(my[2].friendly, "");
    const auto root = Describe("ROOT");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].subject, "Example Corp Root CA");
    EXPECT_EQ(root[0].expiry, "12/13/2046");
    EXPECT_TRUE(Describe("CA").empty());
}

TEST_F(CertificatesTest, TheClientCertificateIsFoundByItsHashAfterAReimportUnderAnotherName) {
    DefaultStores();
    const auto hash = Hash(kAliceHash);
    ASSERT_TRUE(FindClientCertByHash(20, hash.data()));
    Import("MY", "alice.pem", {}, "Alice (second name)");
    CertContextPtr ctx = FindClientCertByHash(20, hash.data());
    ASSERT_TRUE(ctx);
    CertDescription* d = GetCertDescription(ctx.get());
    ASSERT_TRUE(d);
    EXPECT_EQ(FriendlyNameText(d), "Alice (second name)");
    FreeCertDescription(d);
    EXPECT_FALSE(FindClientCertByHash(20, Hash(kCaHash).data()));  // in ROOT, not MY
    EXPECT_FALSE(FindClientCertByHash(0, hash.data()));
    EXPECT_FALSE(FindClientCertByHash(20, nullptr));
    // A stored length beyond the field reads no more than the field holds.
    std::uint8_t field[kDot1xHashField] = {};
    std::memcpy(field, hash.data(), 20);
    EXPECT_FALSE(FindClientCertByHash(100000, field));
}

TEST_F(CertificatesTest, CommonNamesAndFriendlyNamesAreBounded) {
    DefaultStores();
    auto ctx = certs::findBySha1("MY", Hash(kAliceHash));
    ASSERT_TRUE(ctx);
    const auto name = certs::subjectName(*ctx);
    ASSERT_TRUE(name);
    const auto n = static_cast<std::uint32_t>(name->size());
    EXPECT_EQ(GetNameCommonName(name->data(), n, nullptr, 0), 6u);  // "alice" and its terminator
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetNameCommonName(name->data(), n, buf, 3), 3u);
    EXPECT_STREQ(buf, "al");
    EXPECT_EQ(buf[3], 'x');
    EXPECT_EQ(GetNameCommonName(name->data(), n, buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "alice");
    const std::uint8_t junk[] = {0x30, 0x05, 0x31};
    EXPECT_EQ(GetNameCommonName(junk, sizeof junk, buf, sizeof buf), 0u);

    // Friendly names as a hand-made store might hold them.
    auto textOf = [](std::vector<std::uint8_t> bytes) {
        CertDescription d;
        d.pFriendlyName = bytes.data();
        d.dwFriendlyNameLen = static_cast<std::uint32_t>(bytes.size());
        std::string t = FriendlyNameText(&d);
        d.pFriendlyName = nullptr;
        return t;
    };
    EXPECT_EQ(textOf({'B', 0, 'o', 0, 'b', 0}), "Bob");             // no terminator
    EXPECT_EQ(textOf({'B', 0, 'o', 0, 'b'}), "Bo");                 // odd length
    EXPECT_EQ(textOf({'B', 0, 0x00, 0xD8, 'b', 0, 0, 0}), "B?b");   // unpaired surrogate
    std::vector<std::uint8_t> longName;
    for (int i = 0; i < 300; ++i) longName.insert(longName.end(), {'w', 0});
    EXPECT_EQ(textOf(longName).size(), kCertFriendlyNameMax);
    EXPECT_EQ(FriendlyNameText(nullptr), "");
}

TEST(CertHashField, CopiesAreBoundedToTheField) {
    std::uint8_t big[400];
    for (int i = 0; i < 400; ++i) big[i] = static_cast<std::uint8_t>(i + 1);
    Dot1xSettings s;
    std::memset(s.ClientCertData, 0xEE, sizeof s.ClientCertData);
    SetCertHash(s.ClientCertLen, s.ClientCertData, big, 400);
    EXPECT_EQ(s.ClientCertLen, kDot1xHashMax);
    EXPECT_EQ(s.ClientCertData[149], 150);
    EXPECT_EQ(s.ClientCertData[150], 0);
    EXPECT_EQ(s.ClientCertData[151], 0);
    SetCertHash(s.ClientCertLen, s.ClientCertData, big, 20);
    EXPECT_EQ(s.ClientCertLen, 20u);
    EXPECT_EQ(s.ClientCertData[20], 0);
    SetCertHash(s.ClientCertLen, s.ClientCertData, nullptr, 20);
    EXPECT_EQ(s.ClientCertLen, 0u);
}

TEST(CertMatch, ThePreselectionRule) {
    auto make = [](const char* subject, const char* issuer, const char* expiry, std::vector<std::uint8_t> name,
                   std::vector<std::uint8_t> hash) {
        auto* d = new CertDescription();
        auto text = [](const char* s) -> char* {
            if (!s) return nullptr;
            char* p = new char[std::strlen(s) + 1];
            std::strcpy(p, s);
            return p;
        };
        d->pszSubject = text(subject);
        d->pszIssuer = text(issuer);
        d->pszExpiry = text(expiry);
        if (!name.empty()) {
            d->pFriendlyName = new std::uint8_t[name.size()];
            std::memcpy(d->pFriendlyName, name.data(), name.size());
            d->dwFriendlyNameLen = static_cast<std::uint32_t>(name.size());
        }
        if (!hash.empty()) {
            d->pHash = new std::uint8_t[hash.size()];
            std::memcpy(d->pHash, hash.data(), hash.size());
            d->dwHashLen = static_cast<std::uint32_t>(hash.size());
        }
        return d;
    };
    CertDescription* row = make("alice", "CA", "1/1/2036", {'A', 0, 0, 0}, {1, 2, 3});
    struct Case {
        CertDescription* current;
        BOOL matches;
    } cases[] = {
        {make("alice", "CA", "1/1/2036", {'A', 0, 0, 0}, {1, 2, 3}), TRUE},
        {make(nullptr, nullptr, nullptr, {'A', 0, 0, 0}, {1, 2, 3}), TRUE},  // missing texts match anything
        {make("bob", "CA", "1/1/2036", {'A', 0, 0, 0}, {1, 2, 3}), FALSE},
        {make("alice", "CA", "1/2/2036", {'A', 0, 0, 0}, {1, 2, 3}), FALSE},
        {make("alice", "CA", "1/1/2036", {'B', 0, 0, 0}, {1, 2, 3}), FALSE},
        {make("alice", "CA", "1/1/2036", {}, {1, 2, 3}), FALSE},  // byte counts differ
        {make("alice", "CA", "1/1/2036", {'A', 0, 0, 0}, {1, 2, 4}), FALSE},
        {make("alice", "CA", "1/1/2036", {'A', 0, 0, 0}, {}), FALSE},  // hash lengths differ
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(CertDescriptionMatches(cases[i].current, row), cases[i].matches) << i;
        FreeCertDescription(cases[i].current);
    }
    EXPECT_FALSE(CertDescriptionMatches(nullptr, row));
    FreeCertDescription(row);
}

using SelectCertDlgTest = SecurityTest;

TEST_F(SelectCertDlgTest, ListsTheStoreAndPreselectsTheLastMatchingRow) {
    DefaultStores();
    CopyIn("MY", "alice.p12", "0-unreadable.p12");  // needs its password: left out
    Import("MY", "nocn.pem", {}, "Lab device");
    // The current certificate, as the 802.1X page holds it.
    CertContextPtr ctx = FindClientCertByHash(20, Hash(kAliceHash).data());
    CertDescription* current = GetCertDescription(ctx.get());
    // A second copy of Alice's entry under another file name: two identical rows.
    std::filesystem::copy_file(machine() / "certs" / "MY" / (std::string(kAliceHash) + ".json"),
                               machine() / "certs" / "MY" / "zz-copy.json");
    CSelectCertDlg dlg(current);
    CertDescription* chosen = nullptr;
    host_.onNextModal([&](CWnd& w) {
        EXPECT_EQ(w.GetWindowText(), "Certificate Selection");
        auto& list = static_cast<CSelectCertDlg&>(w).m_ctlList;
        ASSERT_EQ(list.GetColumnCount(), 4);
        EXPECT_EQ(list.GetColumnHeading(0), "Issued To");
        EXPECT_EQ(list.GetColumnHeading(1), "Issued By");
        EXPECT_EQ(list.GetColumnHeading(2), "Expired On");
        EXPECT_EQ(list.GetColumnHeading(3), "Friendly Name");
        CRect rc;
        list.GetClientRect(&rc);
        EXPECT_EQ(list.GetColumnWidth(0), static_cast<int>((rc.Width() / 10) * 2.5));
        ASSERT_EQ(list.GetItemCount(), 3);
        EXPECT_EQ(list.GetItemText(0, 0), "");
        EXPECT_EQ(list.GetItemText(0, 3), "Lab device");
        EXPECT_EQ(list.GetItemText(1, 0), "alice");
        EXPECT_EQ(list.GetItemText(1, 1), "Example Corp Root CA");
        EXPECT_EQ(list.GetItemText(1, 2), "12/15/2036");
        EXPECT_EQ(list.GetItemText(1, 3), "Alice (Corp Wi-Fi)");
        EXPECT_EQ(list.GetSelectedCount(), 1u);
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
        EXPECT_EQ(w.GetDlgItemText(IDOK), "OK");
        EXPECT_EQ(w.GetDlgItemText(IDCANCEL), "Cancel");
        // The user picks the first row.
        list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        Click(w, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    chosen = dlg.TakeChosen();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(FriendlyNameText(chosen), "Lab device");
    EXPECT_FALSE(dlg.TakeChosen());
    FreeCertDescription(chosen);
    FreeCertDescription(current);
}

TEST_F(SelectCertDlgTest, AnEmptyStoreRefusesOkAndCancelCloses) {
    CSelectCertDlg dlg(nullptr);
    host_.onNextModal([&](CWnd& w) {
        EXPECT_EQ(static_cast<CSelectCertDlg&>(w).m_ctlList.GetItemCount(), 0);
        Click(w, IDOK);
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Must select a Certificate!"});
        EXPECT_TRUE(w.GetSafeHwnd());
        Click(w, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(dlg.TakeChosen());
}

// The list as the dialog opens, with the keyboard focus in it: no row is focused until the
// user chooses one, so OK takes none.
TEST_F(SelectCertDlgTest, OkOnTheListAsItOpensTakesNoRowSilently) {
    DefaultStores();
    CSelectCertDlg dlg(nullptr);
    host_.onNextModal([&](CWnd& w) {
        auto& list = static_cast<CSelectCertDlg&>(w).m_ctlList;
        ASSERT_EQ(list.GetItemCount(), 1);
        list.SetFocus();
        EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), -1);
        Click(w, IDOK);
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Must select a Certificate!"});
        Click(w, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(dlg.TakeChosen());
}

TEST_F(SelectCertDlgTest, OkWithoutAFocusedRowShowsTheStopMessage) {
    DefaultStores();
    CSelectCertDlg dlg(nullptr);
    host_.onNextModal([&](CWnd& w) {
        auto& list = static_cast<CSelectCertDlg&>(w).m_ctlList;
        ASSERT_EQ(list.GetItemCount(), 1);
        list.SetItemState(0, 0, LVIS_SELECTED | LVIS_FOCUSED);
        Click(w, IDOK);
        ASSERT_EQ(host_.boxes.size(), 1u);
        EXPECT_EQ(host_.boxes[0].request.text, "Must select a Certificate!");
        EXPECT_EQ(host_.boxes[0].request.type & MB_ICONMASK, MB_ICONSTOP);
        host_.boxes.clear();
        list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        Click(w, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    CertDescription* chosen = dlg.TakeChosen();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(CertText(chosen->pszSubject), "alice");
    FreeCertDescription(chosen);
}

}  // namespace
}  // namespace zentrel::test
