// The register access page: the records each button sends, the formats of the answers, the
// hexadecimal fields, and the RF group that only USB adapters get.
#include <cstdlib>

#include "PagesFixture.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DataExchange.h"
#include "res/Resource.h"

namespace zentrel::test {
namespace {

// Turns a captured payload back into a record. A wrong size fails the test but does not stop it,
// so the copy is bounded by the smaller size: a short payload leaves the tail zero and a long one
// is cut.
template <typename T>
T Decode(const std::vector<std::uint8_t>& bytes) {
    T r{};
    EXPECT_EQ(bytes.size(), sizeof r);
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

class RegSetTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // The sheet looks at this variable while it is constructed, so it has to be set before the
        // first OpenSheet. Page opens the window lazily, which keeps that order.
        setenv(kRegisterPageEnvironment, "1", 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process; left set, it would add the register tab to
        // sheets opened by later tests.
        unsetenv(kRegisterPageEnvironment);
        PagesTest::TearDown();
    }
    // Set, Text and Press all come through here, so the first of them opens the window and selects
    // the register page. Later calls leave an already active page alone. Tests that need another
    // adapter kind set G_bUsbDevice before that first call.
    CRegSetPage& Page() {
        if (!sheet_) OpenSheet();
        if (sheet_->GetActivePage() != &sheet_->m_RegSetPage)
            EXPECT_TRUE(sheet_->SetActivePage(&sheet_->m_RegSetPage));
        return sheet_->m_RegSetPage;
    }
    void Set(int id, const std::string& text) { Page().SetDlgItemText(id, text); }
    std::string Text(int id) { return Page().GetDlgItemText(id); }
    void Press(int id) { static_cast<CButton*>(Page().GetDlgItem(id))->Click(); }
    // The input record of the last request of `oid`.
    std::vector<std::uint8_t> LastRequest(std::uint32_t oid) {
        // Each match overwrites the one before, so the newest request wins. With no match the
        // result stays empty and Decode reports the size.
        std::vector<std::uint8_t> out;
        for (const auto& r : driver_->requests())
            if (r.oid == oid) out = r.out;
        return out;
    }
    // Answers a register query with `value`, echoing what was asked.
    void AnswerRegister(std::uint32_t value) {
        // Only bytes 8 to 11 are written. The first eight stay as the page sent them, which is
        // what makes the answer echo the question. A buffer shorter than the 12-byte record fails
        // the query.
        driver_->setHandler(QU_OID_802_11_QUERY_HW_REGISTER,
                            [value](std::span<std::uint8_t> out, std::uint32_t& bytes, dev::Error&) {
                                if (out.size() < 12) return false;
                                std::memcpy(out.data() + 8, &value, 4);
                                bytes = 12;
                                return true;
                            });
    }
};

TEST_F(RegSetTest, MacRegisterQueryAndSet) {
    Page();
    EXPECT_EQ(Page().GetCaption(), "Setting Register");
    EXPECT_EQ(Text(IDC_REG_MAC_OFFSET), "00000000");
    AnswerRegister(0x1A2B);
    // Typed without a prefix and read as hexadecimal, so the driver is asked for 0x3000, not
    // decimal 3000.
    Set(IDC_REG_MAC_OFFSET, "3000");
    Press(IDC_REG_MAC_QUERY);
    const auto asked = Decode<QuHwRegister>(LastRequest(QU_OID_802_11_QUERY_HW_REGISTER));
    EXPECT_EQ(asked.Kind, QU_HW_REGISTER_MAC);
    EXPECT_EQ(asked.Address, 0x3000u);
    EXPECT_EQ(Text(IDC_REG_MAC_VALUE), "00001A2B");
    // A failed query shows zeros whatever the driver left in the record.
    driver_->setHandler(QU_OID_802_11_QUERY_HW_REGISTER,
                        [](std::span<std::uint8_t> out, std::uint32_t&, dev::Error& error) {
                            // The filler would show as 5A5A5A5A if the page printed the record
                            // without looking at the result of the query.
                            std::fill(out.begin(), out.end(), 0x5A);
                            error = dev::kGenFailure;
                            return false;
                        });
    Press(IDC_REG_MAC_QUERY);
    EXPECT_EQ(Text(IDC_REG_MAC_VALUE), "00000000");

    // Mixed-case digits in both fields check that either case is accepted on the way to the
    // driver.
    Set(IDC_REG_MAC_OFFSET, "30a4");
    Set(IDC_REG_MAC_VALUE, "DEADbeef");
    Press(IDC_REG_MAC_SET);
    const auto set = Decode<QuHwRegister>(driver_->lastSet(QU_OID_802_11_SET_HW_REGISTER));
    EXPECT_EQ(set.Kind, QU_HW_REGISTER_MAC);
    EXPECT_EQ(set.Address, 0x30A4u);
    EXPECT_EQ(set.Value, 0xDEADBEEFu);
}

TEST_F(RegSetTest, BasebandRegisterQueryShowsTheLowByte) {
    // The answer is wider than a byte on purpose: of 0x1A3 only A3 may appear in the two-digit
    // field.
    AnswerRegister(0x1A3);
    // Unlike the MAC offset, the baseband id is decimal: "17" goes out as 17, not 0x17. The value
    // field beside it is hexadecimal, so "7f" below becomes 0x7F.
    Set(IDC_REG_BBP_ID, "17");
    Press(IDC_REG_BBP_QUERY);
    const auto asked = Decode<QuHwRegister>(LastRequest(QU_OID_802_11_QUERY_HW_REGISTER));
    EXPECT_EQ(asked.Kind, QU_HW_REGISTER_BBP);
    EXPECT_EQ(asked.Address, 17u);
    EXPECT_EQ(Text(IDC_REG_BBP_VALUE), "A3");

    Set(IDC_REG_BBP_VALUE, "7f");
    Press(IDC_REG_BBP_SET);
    const auto set = Decode<QuHwRegister>(driver_->lastSet(QU_OID_802_11_SET_HW_REGISTER));
    EXPECT_EQ(set.Kind, QU_HW_REGISTER_BBP);
    EXPECT_EQ(set.Address, 17u);
    EXPECT_EQ(set.Value, 0x7Fu);
}

TEST_F(RegSetTest, ARefusedFieldStopsTheButton) {
    Set(IDC_REG_BBP_ID, "20");
    Press(IDC_REG_BBP_SET);
    // One accepted write sets the baseline; the count must still be 1 after the refused one.
    ASSERT_EQ(driver_->count(QU_OID_802_11_SET_HW_REGISTER), 1u);
    Set(IDC_REG_BBP_ID, "300");
    Press(IDC_REG_BBP_SET);
    ASSERT_EQ(host_.boxes.size(), 1u);  // the toolkit's range message
    EXPECT_EQ(host_.boxes[0].request.text, DdxRangeMessage(0, 255));
    EXPECT_EQ(driver_->count(QU_OID_802_11_SET_HW_REGISTER), 1u);  // register 300 never reaches the driver
    Set(IDC_REG_BBP_ID, "20");  // so that leaving the page passes its checks
}

TEST_F(RegSetTest, TuningAndRfPayloads) {
    G_bUsbDevice = 1;
    Page();
    EXPECT_TRUE(Page().GetDlgItem(IDC_REG_RF_SET)->IsWindowEnabled());
    // The four fields cover different lengths: five digits, blank, which is sent as 0, all eight
    // digits, which fill 32 bits, and a leading zero, where "0c" gives 0x0C.
    Set(IDC_REG_RF_R1, "94002");
    Set(IDC_REG_RF_R2, "");
    Set(IDC_REG_RF_R3, "FFFFFFFF");
    Set(IDC_REG_RF_R4, "0c");
    Press(IDC_REG_RF_SET);
    auto rf = Decode<QuRfRegisters>(driver_->lastSet(QU_OID_802_11_SET_RF_REGISTERS));
    EXPECT_EQ(rf.R1, 0x94002u);
    EXPECT_EQ(rf.R2, 0u);
    EXPECT_EQ(rf.R3, 0xFFFFFFFFu);
    EXPECT_EQ(rf.R4, 0x0Cu);
    EXPECT_EQ(rf.EnableRfTuning, 1u);  // checked at the start
    Press(IDC_REG_RF_TUNING);          // unchecks
    Press(IDC_REG_RF_SET);
    EXPECT_EQ(Decode<QuRfRegisters>(driver_->lastSet(QU_OID_802_11_SET_RF_REGISTERS)).EnableRfTuning, 0u);

    // The baseband switch travels alone as one 32-bit word: 1 while its box is checked, 0 after
    // the click below clears it.
    Press(IDC_REG_BBP_TUNING_SET);
    EXPECT_EQ(driver_->lastSet(QU_OID_802_11_SET_BBP_TUNING), Word(1));
    Press(IDC_REG_BBP_TUNING);
    Press(IDC_REG_BBP_TUNING_SET);
    EXPECT_EQ(driver_->lastSet(QU_OID_802_11_SET_BBP_TUNING), Word(0));
}

TEST_F(RegSetTest, R17TuningQueryAndSetInRecordOrder) {
    // The bytes are lower, upper, step and maximum. The first three are shown in decimal, so 0x10
    // reads "16" and 0x40 reads "64"; the last is shown in hexadecimal.
    driver_->setAnswer(QU_OID_802_11_QUERY_R17_TUNING, {0x10, 0x40, 0x02, 0xAB});
    Press(IDC_REG_R17_QUERY);
    EXPECT_EQ(Text(IDC_REG_R17_LOWER), "16");
    EXPECT_EQ(Text(IDC_REG_R17_UPPER), "64");
    EXPECT_EQ(Text(IDC_REG_R17_STEP), "2");
    EXPECT_EQ(Text(IDC_REG_R17_MAX), "ab");  // lower case
    Set(IDC_REG_R17_LOWER, "5");
    Set(IDC_REG_R17_MAX, "3C");
    // Only lower and maximum were edited, so upper and step go back as the query left them, 64 and
    // 2.
    Press(IDC_REG_R17_SET);
    EXPECT_EQ(driver_->lastSet(QU_OID_802_11_SET_R17_TUNING), (std::vector<std::uint8_t>{5, 64, 2, 0x3C}));
    // After a failed query the old 64 and 3C must not linger; zero appears as "0" in a decimal
    // field and "00" in the hexadecimal one.
    driver_->failNext(QU_OID_802_11_QUERY_R17_TUNING, 1);
    Press(IDC_REG_R17_QUERY);
    EXPECT_EQ(Text(IDC_REG_R17_UPPER), "0");
    EXPECT_EQ(Text(IDC_REG_R17_MAX), "00");
}

TEST_F(RegSetTest, PciAdapterHasNoRfGroup) {
    G_bUsbDevice = 0;
    for (int id : {IDC_REG_RF_GROUP, IDC_REG_RF_R1_LABEL, IDC_REG_RF_R4_LABEL, IDC_REG_RF_R1, IDC_REG_RF_R2,
                   IDC_REG_RF_R3, IDC_REG_RF_R4, IDC_REG_RF_TUNING, IDC_REG_RF_SET})
        EXPECT_FALSE(Page().GetDlgItem(id)->IsWindowEnabled()) << id;
    for (int id : {IDC_REG_MAC_OFFSET, IDC_REG_MAC_QUERY, IDC_REG_MAC_SET, IDC_REG_BBP_ID, IDC_REG_BBP_QUERY,
                   IDC_REG_BBP_SET, IDC_REG_BBP_TUNING_SET})
        EXPECT_TRUE(Page().GetDlgItem(id)->IsWindowEnabled()) << id;
    // The MAC group still works.
    AnswerRegister(7);
    Press(IDC_REG_MAC_QUERY);
    EXPECT_EQ(Text(IDC_REG_MAC_VALUE), "00000007");
}

TEST_F(RegSetTest, HexadecimalFieldsTakeOnlyHexDigits) {
    G_bUsbDevice = 1;  // the RF fields are enabled
    for (int id :
         {IDC_REG_MAC_OFFSET, IDC_REG_MAC_VALUE, IDC_REG_BBP_VALUE, IDC_REG_RF_R1, IDC_REG_R17_MAX}) {
        SCOPED_TRACE(id);
        CWnd* edit = Page().GetDlgItem(id);
        edit->SetWindowText("");
        // Cleared for each field, so the three beeps below belong to this field alone: one each
        // for G, the space and the hyphen.
        host_.beeps.clear();
        ui::testing::typeText(edit, "aF");
        EXPECT_TRUE(host_.beeps.empty());
        ui::testing::typeText(edit, "G -");
        EXPECT_EQ(host_.beeps.size(), 3u);
        EXPECT_EQ(edit->GetWindowText(), "aF");
    }
}

// The conversion is static and needs no window. An empty text yields 0, in line with the blank R2
// field in TuningAndRfPayloads.
TEST_F(RegSetTest, HexTextConversion) {
    EXPECT_EQ(CRegSetPage::HexToU32(""), 0u);
    EXPECT_EQ(CRegSetPage::HexToU32("00000000"), 0u);
    EXPECT_EQ(CRegSetPage::HexToU32("fFfFfFfF"), 0xFFFFFFFFu);
    EXPECT_EQ(CRegSetPage::HexToU32("12G4"), 0x12u);  // stops at the first other character
}

}  // namespace
}  // namespace zentrel::test
