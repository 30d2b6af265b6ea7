// The user's certificate stores on throw-away machine directories: import of every format and
// its refusals, enumeration of hand-copied files, duplicates, re-import, deletion, the key for
// the supplicant, and the text conversions the pages show.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "OtherUser.h"
#include "TestMachine.h"
#include "TestPkcs12.h"
#include "platform/certstore/CertStore.h"
#include "platform/certstore/ClientKey.h"
#include "platform/certstore/ClientKeyOpenSsl.h"
#include "platform/system/Trace.h"

namespace zentrel::test {
namespace {

namespace fs = std::filesystem;
using certs::ImportStatus;

// SHA-1 thumbprints of the three test certificates, as 40 lower-case hex digits. They are compared
// with thumbprintText() output and also serve as file names, since an imported entry is stored as
// the thumbprint plus ".json".
constexpr const char* kCa = "7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb";
constexpr const char* kAlice = "c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae";
constexpr const char* kNoCn = "4c828f50898d4bce62ea945669031a71a68f6743";

// A file that cannot be opened gives an empty string instead of an error, so tests whose input
// must exist check that it is not empty.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
std::string testFile(const std::string& name) { return readFile(fs::path(ZENTREL_TEST_CERTS) / name); }
// The view only points into the string. A temporary may be passed directly in a call, because it
// lives until the full expression ends, but the view must not be stored beyond that.
certs::ByteView bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
// Dereferences the parse result unchecked, so pass only a complete, valid thumbprint such as the
// constants above.
certs::Bytes hashOf(const char* hex) { return *certs::parseThumbprint(hex); }

// Helpers shared by the store tests. They turn certificates into plain strings, so that one
// comparison covers a whole list and a failure prints readable values.
class CertStoreTest : public MachineTest {
protected:
    // A password of nullopt and an empty password are different inputs: the first ends in
    // kNeedsPassword for a bundle, the second in kWrongPassword. The name and the date of the
    // import are likewise left at their defaults unless a test sets them.
    certs::ImportResult import(const std::string& store, const std::string& file,
                               std::optional<std::string> password = std::nullopt,
                               std::optional<std::string> name = std::nullopt, std::time_t now = 0) {
        certs::ImportOptions o;
        o.password = std::move(password);
        o.friendlyName = std::move(name);
        o.now = now;
        return certs::importCertificates(store, bytes(testFile(file)), o);
    }
    // Puts a file into a store without going through the import, as a user copying by hand would.
    // The name given in "as" decides its place in the listing; copying onto an existing name
    // throws.
    void copyIn(const std::string& store, const std::string& file, const std::string& as) {
        fs::create_directories(machine() / "certs" / store);
        fs::copy_file(fs::path(ZENTREL_TEST_CERTS) / file, machine() / "certs" / store / as);
    }
    // Keeps the order of the list, so comparing the result checks the enumeration order as well as
    // the content.
    static std::vector<std::string> thumbs(const std::vector<certs::ContextPtr>& list) {
        std::vector<std::string> out;
        for (const auto& c : list) out.push_back(certs::thumbprintText(c->sha1Hash));
        return out;
    }
    static std::string friendly(const certs::CertContext& c) {
        return c.friendlyName ? certs::wideToAnsi(*c.friendlyName, 150) : "<none>";
    }
    static std::string cn(const std::optional<certs::Bytes>& name) {
        auto t = name ? certs::nameCommonName(*name) : std::nullopt;
        return t ? *t : "<none>";
    }
};

TEST_F(CertStoreTest, ImportsEachFormatAndRefusesBadFilesLeavingTheStoreUnchanged) {
    // This is 2040-01-01T00:00:00Z, about three years after Alice's certificate ends on
    // 2036-12-15.
    const std::time_t in2040 = 2208988800;  // after every test certificate's NotAfter but the CA's
    // A null thumb marks a refusal: the import must then report no thumbprints and leave both
    // stores empty. The "root" row shows that store names are accepted in lower case and still
    // land in ROOT.
    struct Case {
        const char* store;
        const char* file;
        std::optional<std::string> password;
        std::time_t now;
        ImportStatus status;
        const char* thumb;
    } cases[] = {
        {"ROOT", "ca.pem", {}, 0, ImportStatus::kOk, kCa},
        {"root", "ca.der", {}, 0, ImportStatus::kOk, kCa},
        {"MY", "alice.p12", "test", 0, ImportStatus::kOk, kAlice},
        {"MY", "alice.p12", {}, 0, ImportStatus::kNeedsPassword, nullptr},
        {"MY", "alice.p12", "Test", 0, ImportStatus::kWrongPassword, nullptr},
        {"MY", "alice.p12", "", 0, ImportStatus::kWrongPassword, nullptr},
        {"MY", "alice.pem", {}, in2040, ImportStatus::kExpired, nullptr},
        {"MY", "alice.p12", "test", in2040, ImportStatus::kExpired, nullptr},
        {"ROOT", "ca.pem", {}, in2040, ImportStatus::kOk, kCa},
        {"MY", "certs.tsv", {}, 0, ImportStatus::kMalformed, nullptr},
        {"CA", "ca.pem", {}, 0, ImportStatus::kUnknownStore, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.store) + " " + c.file);
        // Each case starts without any store, so the count further down comes from this one
        // import.
        fs::remove_all(machine() / "certs");
        auto r = import(c.store, c.file, c.password, std::nullopt, c.now);
        EXPECT_EQ(r.status, c.status) << r.message;
        // The message may be shown or logged, so it must not repeat the password. An empty
        // password is skipped because find("") matches at position 0 in every string and the check
        // would fail for no reason.
        if (c.password && !c.password->empty()) {
            EXPECT_EQ(r.message.find(*c.password), std::string::npos);
        }
        std::vector<std::string> expected;
        if (c.thumb) expected.push_back(c.thumb);
        EXPECT_EQ(r.thumbprints, expected);
        // Adds up both stores, so an entry that landed in the wrong one is noticed too.
        EXPECT_EQ(thumbs(certs::enumerate("MY")).size() + thumbs(certs::enumerate("ROOT")).size(),
                  c.thumb ? 1u : 0u);
    }
    // Truncated and garbled bundles are malformed, never a crash.
    const std::string p12 = testFile("alice.p12");
    // The cuts are an empty file, a single byte, a piece of 100 bytes, and everything but the last
    // byte. The last is the closest to a complete bundle and must still be refused.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(100), p12.size() - 1}) {
        certs::ImportOptions o;
        o.password = "test";
        EXPECT_NE(certs::importCertificates("MY", bytes(p12.substr(0, cut)), o).status, ImportStatus::kOk) << cut;
    }
}

TEST_F(CertStoreTest, ABundleKeepsItsKeyAndFriendlyNameAndTheKeyIsSealed) {
    ASSERT_EQ(import("MY", "alice.p12", "test").status, ImportStatus::kOk);
    auto list = certs::enumerate("MY");
    ASSERT_EQ(list.size(), 1u);
    const auto& alice = *list[0];
    EXPECT_TRUE(alice.hasPrivateKey);
    EXPECT_EQ(friendly(alice), "Alice (Corp Wi-Fi)");
    // As stored: UTF-16LE with its terminator.
    ASSERT_TRUE(alice.friendlyName);
    // "Alice (Corp Wi-Fi)" has 18 characters; with the terminator that is 19 units of two bytes,
    // 38 bytes in all.
    EXPECT_EQ(alice.friendlyName->size(), 2 * (18 + 1));
    EXPECT_EQ(alice.friendlyName->back(), 0);
    EXPECT_EQ(cn(certs::subjectName(alice)), "alice");
    EXPECT_EQ(cn(certs::issuerName(alice)), "Example Corp Root CA");
    const auto end = certs::notAfter(alice);
    ASSERT_TRUE(end);
    EXPECT_EQ(certs::formatIsoDate(*end), "2036-12-15T13:05:49Z");

    // The entry is the user's alone, and the key is not in it in the clear.
    const fs::path entry = machine() / "certs" / "MY" / (std::string(kAlice) + ".json");
    // Masks out the owner's bits, so any right left for group or others makes the result differ
    // from none.
    EXPECT_EQ(fs::status(entry).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    // Looks for the PEM label, which would appear in the entry if the key had been written as
    // plain PEM. The next check searches for the password with its quotes, as it would stand as a
    // JSON string.
    EXPECT_EQ(readFile(entry).find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(readFile(entry).find("\"test\""), std::string::npos);

    // The supplicant gets the certificate and the key that belongs to it.
    auto pair = certs::loadClientKey(hashOf(kAlice));
    ASSERT_TRUE(pair);
    EXPECT_NE(pair->privateKeyPem.find("BEGIN PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(pair->chainPem.size(), 1u);  // the CA that came with the bundle
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // On success the three objects belong to the caller, which is why they are freed one by one
    // below; sk_X509_pop_free releases the certificates in the stack along with the stack itself.
    ASSERT_TRUE(certs::loadClientKeyObjects(hashOf(kAlice), &cert, &key, &chain));
    // OpenSSL returns 1 only when the private key matches the public key in the certificate, which
    // proves that the two were not mixed up.
    EXPECT_EQ(X509_check_private_key(cert, key), 1);
    EXPECT_EQ(sk_X509_num(chain), 1);
    X509_free(cert);
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
    // No key can be found for the CA, which has no entry of its own in MY. The hash after it is 19
    // bytes long, one short of a SHA-1, and must be turned down without a match.
    EXPECT_FALSE(certs::loadClientKey(hashOf(kCa)));
    EXPECT_FALSE(certs::loadClientKey(certs::Bytes(19, 0)));

    // ROOT never keeps a key.
    ASSERT_EQ(import("ROOT", "alice.p12", "test").status, ImportStatus::kOk);
    EXPECT_FALSE(certs::enumerate("ROOT")[0]->hasPrivateKey);
    // Checks the file as well as the flag: the entry must not even contain a field for the key.
    EXPECT_EQ(readFile(machine() / "certs" / "ROOT" / (std::string(kAlice) + ".json")).find("privateKey"),
              std::string::npos);
}

TEST_F(CertStoreTest, TheStoresTheFirstImportMakesAreOwnerOnlyWhateverTheUmask) {
    // Under this umask an ordinary mkdir would give 0755 and an ordinary new file 0644. The modes
    // 0700 and 0600 below therefore appear only if the store asks for them itself.
    UmaskScope scope(0022);
    ASSERT_EQ(import("MY", "alice.p12", "test").status, ImportStatus::kOk);
    ASSERT_EQ(import("ROOT", "ca.pem").status, ImportStatus::kOk);
    for (const fs::path& dir : {machine() / "certs", machine() / "certs" / "MY", machine() / "certs" / "ROOT"})
        EXPECT_EQ(modeOf(dir), 0700) << dir;
    EXPECT_EQ(modeOf(machine() / "protect.key"), 0600);
}

TEST_F(CertStoreTest, TheNextWriteRemovesTheTemporaryFilesOfWritesKilledHalfWay) {
    ASSERT_EQ(import("ROOT", "ca.pem").status, ImportStatus::kOk);
    // Makes a process id that belongs to no running process. The child leaves with _exit so that
    // it runs none of the parent's exit handlers, and waitpid reaps it, since an unreaped child
    // would still count as existing.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const fs::path root = machine() / "certs" / "ROOT";
    // A temporary file is named with a leading dot, the entry's file name and the id of the
    // writing process, for example ".7c30….json.1234". That id tells whether the writer still
    // runs.
    const std::string deadTmp = "." + std::string(kCa) + ".json." + std::to_string(dead);
    // The parent of the test process is still running, so this file looks like a write in progress
    // and has to survive.
    const std::string liveTmp = "." + std::string(kAlice) + ".json." + std::to_string(::getppid());
    // The last two names each miss part of the pattern: ".keep" has no ".json." with a process id,
    // and "notes.json.7" has no leading dot.
    for (const std::string& name : {deadTmp, liveTmp, std::string(".keep"), std::string("notes.json.7")})
        std::ofstream(root / name) << "{\"certificate\":";
    ASSERT_EQ(import("ROOT", "ca.pem").status, ImportStatus::kOk);
    EXPECT_FALSE(fs::exists(root / deadTmp));
    // A writer that still runs, and files that are no write's, stay.
    EXPECT_TRUE(fs::exists(root / liveTmp));
    EXPECT_TRUE(fs::exists(root / ".keep"));
    EXPECT_TRUE(fs::exists(root / "notes.json.7"));
    // The surviving files hold cut-off JSON, and none of them may show up as a certificate.
    EXPECT_EQ(thumbs(certs::enumerate("ROOT")), std::vector<std::string>{kCa});
}

TEST_F(CertStoreTest, ReimportUnderAnotherNameReplacesTheEntryAndKeepsItsKey) {
    ASSERT_EQ(import("MY", "alice.p12", "test").status, ImportStatus::kOk);
    // alice.pem carries the certificate without its key. The thumbprint is the same, so the import
    // meets the existing entry and must take over the new name while carrying the stored key
    // along.
    ASSERT_EQ(import("MY", "alice.pem", {}, "Alice (new laptop)").status, ImportStatus::kOk);
    auto list = certs::enumerate("MY");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(friendly(*list[0]), "Alice (new laptop)");
    EXPECT_TRUE(list[0]->hasPrivateKey);
    auto found = certs::findBySha1("MY", hashOf(kAlice));
    ASSERT_TRUE(found);
    EXPECT_EQ(friendly(*found), "Alice (new laptop)");
    // Without a name of its own a re-import keeps the stored one.
    ASSERT_EQ(import("MY", "alice.pem").status, ImportStatus::kOk);
    EXPECT_EQ(friendly(*certs::findBySha1("MY", hashOf(kAlice))), "Alice (new laptop)");
}

// The letters in front of the file names set the expected order, and each file stands for one kind
// of content: PEM without a common name, ordinary PEM, text that is no certificate, a locked
// bundle, and DER.
TEST_F(CertStoreTest, HandCopiedFilesAreListedInNameOrderAndUnreadableOnesReportedOnce) {
    copyIn("MY", "nocn.pem", "a-nocn.pem");
    copyIn("MY", "alice.pem", "b-alice.pem");
    copyIn("MY", "certs.tsv", "c-notes.pem");
    copyIn("MY", "alice.p12", "d-alice.p12");  // needs a password: not readable here
    copyIn("MY", "ca.der", "e-ca.cer");
    trace::setEnabled(true);
    auto list = certs::enumerate("MY");
    // The second listing meets the same unreadable files again, which shows that a file already
    // reported is not reported a second time.
    certs::enumerate("MY");
    trace::setEnabled(false);
    EXPECT_EQ(thumbs(list), (std::vector<std::string>{kNoCn, kAlice, kCa}));
    EXPECT_EQ(cn(certs::subjectName(*list[0])), "<none>");
    EXPECT_EQ(friendly(*list[0]), "<none>");
    EXPECT_FALSE(list[1]->hasPrivateKey);
    const std::string log = readFile(machine() / "log" / "trace.log");
    for (const char* file : {"c-notes.pem", "d-alice.p12"}) {
        std::size_t n = 0;
        // Counts the occurrences of the file name in the log; ++at moves past the start of each
        // hit, so the search does not find the same one forever.
        for (std::size_t at = 0; (at = log.find(file, at)) != std::string::npos; ++at) ++n;
        EXPECT_EQ(n, 1u) << file << "\n" << log;
    }
    // Duplicates: the same certificate twice is listed twice; the first one is found.
    ASSERT_EQ(import("MY", "alice.p12", "test").status, ImportStatus::kOk);
    list = certs::enumerate("MY");
    const auto all = thumbs(list);
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string(kAlice)), 2);
    EXPECT_EQ(certs::findBySha1("MY", hashOf(kAlice))->file, "b-alice.pem");
    // ... but the key comes from the file that has it.
    EXPECT_TRUE(certs::loadClientKey(hashOf(kAlice)));
    // Deletion removes every file of the certificate.
    EXPECT_EQ(certs::deleteCertificate("MY", hashOf(kAlice)), 2);
    EXPECT_EQ(thumbs(certs::enumerate("MY")), (std::vector<std::string>{kNoCn, kCa}));
    EXPECT_EQ(certs::deleteCertificate("MY", hashOf(kAlice)), 0);
    EXPECT_EQ(certs::deleteCertificate("OTHER", hashOf(kAlice)), -1);
}

// Alice's bundle re-exported by `openssl pkcs12` (another process, with its own providers).
std::string exported(const fs::path& dir, const std::string& options) {
    const fs::path all = dir / "alice-all.pem", out = dir / "re-exported.p12";
    const std::string alice = (fs::path(ZENTREL_TEST_CERTS) / "alice.p12").string();
    const std::string extract =
        "openssl pkcs12 -in '" + alice + "' -passin pass:test -nodes -out '" + all.string() + "' 2>/dev/null";
    const std::string pack = "openssl pkcs12 -export " + options + " -in '" + all.string() +
                             "' -passout pass:old -out '" + out.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(extract.c_str()), 0);
    EXPECT_EQ(std::system(pack.c_str()), 0);
    // With -nodes the intermediate file holds the private key unencrypted, so it goes as soon as
    // the new bundle is written.
    fs::remove(all);
    return readFile(out);
}

TEST_F(CertStoreTest, BundlesAsExportersWriteThemAreReadAndCostlyOnesRefusedAtOnce) {
    // The first three bundles must open. The costly ones ask for 20,000,000 iterations, in one
    // case for the MAC and in the other for the key, and must be refused with kTooCostly.
    struct Case {
        const char* name;
        std::string bundle;
        ImportStatus status;
    } cases[] = {
        // What Windows XP and older write: RC2-40 for the certificates, 3DES for the key.
        {"legacy", exported(machine(), "-legacy"), ImportStatus::kOk},
        {"3des", exported(machine(), "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES"), ImportStatus::kOk},
        {"current", exported(machine(), ""), ImportStatus::kOk},
        {"costly MAC", costlyPkcs12(testFile("alice.p12"), 20000000, true), ImportStatus::kTooCostly},
        {"costly key", costlyPkcs12(testFile("alice.p12"), 20000000, false), ImportStatus::kTooCostly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An export that failed comes back as an empty string; stopping here keeps that from
        // looking like an import error.
        ASSERT_FALSE(c.bundle.empty());
        fs::remove_all(machine() / "certs");
        certs::ImportOptions o;
        // The re-exported bundles were packed with "old", while the costly ones are built from
        // alice.p12 and keep "test". The password is thus right in every case, and only the cost
        // can cause the refusal.
        o.password = c.status == ImportStatus::kOk ? "old" : "test";
        const auto r = certs::importCertificates("MY", bytes(c.bundle), o);
        EXPECT_EQ(r.status, c.status) << r.message;
        if (c.status == ImportStatus::kOk) {
            EXPECT_EQ(r.thumbprints, std::vector<std::string>{kAlice});
            // Loading the key proves that its encryption was understood too, not just that of the
            // certificates.
            EXPECT_TRUE(certs::loadClientKey(hashOf(kAlice)));
        } else {
            // The message has to name the iterations, so that the user can tell this refusal from
            // a wrong password.
            EXPECT_NE(r.message.find("iterations"), std::string::npos) << r.message;
            EXPECT_TRUE(certs::enumerate("MY").empty());
        }
    }
}

TEST_F(CertStoreTest, APemChainInMyIsOneEntryThatKeepsItsIssuers) {
    const std::string key =
        readFile(fs::path(ZENTREL_TEST_CERTS) / "../../../tests/aegis/data/certs/alice.key");
    ASSERT_FALSE(key.empty());
    // In MY, a CA that comes with a single end certificate becomes part of that entry's chain
    // instead of an entry of its own, wherever it stands in the file and whether or not the key is
    // there.
    struct Case {
        const char* name;
        const char* store;
        std::string pem;
        std::vector<std::string> entries;
        std::size_t chain;  // of the first entry
    } cases[] = {
        {"certificate, key and CA", "MY", testFile("alice.pem") + key + testFile("ca.pem"), {kAlice}, 1},
        {"CA first", "MY", testFile("ca.pem") + testFile("alice.pem") + key, {kAlice}, 1},
        {"without its key", "MY", testFile("alice.pem") + testFile("ca.pem"), {kAlice}, 1},
        // Two end certificates are two entries, and ROOT keeps every CA of a bundle.
        {"two end certificates", "MY", testFile("alice.pem") + testFile("nocn.pem"), {kAlice, kNoCn}, 0},
        {"into ROOT", "ROOT", testFile("alice.pem") + testFile("ca.pem"), {kAlice, kCa}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(machine() / "certs");
        const auto r = certs::importCertificates(c.store, bytes(c.pem), {});
        ASSERT_EQ(r.status, ImportStatus::kOk) << r.message;
        EXPECT_EQ(r.thumbprints, c.entries);
        EXPECT_EQ(thumbs(certs::enumerate(c.store)).size(), c.entries.size());
        // Reads the stored JSON directly, because the chain of an entry without a key cannot be
        // seen through loadClientKey.
        const std::string entry = readFile(machine() / "certs" / c.store / (c.entries[0] + ".json"));
        const auto j = nlohmann::json::parse(entry);
        // An entry without issuers may leave the field out, which counts as a chain of length 0.
        EXPECT_EQ(j.contains("chain") ? j["chain"].size() : 0u, c.chain);
    }
    // The client's key brings its chain to the server.
    fs::remove_all(machine() / "certs");
    ASSERT_EQ(
        certs::importCertificates("MY", bytes(testFile("alice.pem") + key + testFile("ca.pem")), {}).status,
        ImportStatus::kOk);
    auto pair = certs::loadClientKey(hashOf(kAlice));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->chainPem.size(), 1u);
}

TEST_F(CertStoreTest, MissingOrUnknownStoresAreEmpty) {
    // Starts as true, so the first check passes only if enumerate really writes false. A store
    // whose directory does not exist yet is reported as not opened, not as an error.
    bool opened = true;
    EXPECT_TRUE(certs::enumerate("MY", &opened).empty());
    EXPECT_FALSE(opened);
    EXPECT_TRUE(certs::enumerate("CA", &opened).empty());
    EXPECT_FALSE(opened);
    EXPECT_FALSE(certs::findBySha1("MY", hashOf(kAlice)));
}

TEST(CertText, WideToAnsiStopsAtTheTerminatorTheEndOrTheLimit) {
    // Builds UTF-16LE bytes, low byte first: 0x20AC becomes AC 20. With oddByte a lone extra byte
    // follows, giving a length that is no whole number of units.
    auto w = [](std::initializer_list<std::uint16_t> units, bool oddByte = false) {
        certs::Bytes b;
        for (auto u : units) {
            b.push_back(static_cast<std::uint8_t>(u & 0xFF));
            b.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        if (oddByte) b.push_back('Z');
        return b;
    };
    // The limit counts bytes of the UTF-8 result, not characters. Each euro sign takes 3 bytes, so
    // a limit of 7 leaves room for two of them (6 bytes), and the third is dropped whole instead
    // of being cut.
    struct Case {
        certs::Bytes in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {w({'A', 'b', 0}), 150, "Ab"},
        {w({'A', 'b'}), 150, "Ab"},                          // no terminator: the bytes end it
        {w({'A', 'b'}, true), 150, "Ab"},                    // an odd last byte is not a character
        {w({'A', 0, 'B', 0}), 150, "A"},                     // the first terminator ends it
        {w({0xD800, 'x', 0}), 150, "?x"},                    // unpaired high surrogate
        {w({'x', 0xDC00}), 150, "x?"},                       // unpaired low surrogate
        {w({0xD83D, 0xDE00, 0}), 150, "\xF0\x9F\x98\x80"},  // a pair
        {w({0x20AC, 0x20AC, 0x20AC}), 7, "\xE2\x82\xAC\xE2\x82\xAC"},  // never half a character
        {w({}), 150, ""},
        {certs::Bytes{'A'}, 150, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(certs::wideToAnsi(c.in, c.max), c.out);
    // 400 units without a terminator, so only the limit of 150 can end the text.
    certs::Bytes longName;
    for (int i = 0; i < 400; ++i) longName.insert(longName.end(), {'n', 0});
    EXPECT_EQ(certs::wideToAnsi(longName, 150).size(), 150u);
    EXPECT_EQ(certs::wideToAnsi(certs::utf8ToWide("Alice (Corp Wi-Fi) \xC3\xA9"), 150), "Alice (Corp Wi-Fi) \xC3\xA9");
    // 0xFF is never valid in UTF-8; it turns into the replacement character U+FFFD, written EF BF
    // BD, and the text before it is kept.
    EXPECT_EQ(certs::wideToAnsi(certs::utf8ToWide("bad\xFF"), 150), "bad\xEF\xBF\xBD");
}

TEST(CertText, ThumbprintsDatesAndNames) {
    // Parsing accepts upper case and colons between the bytes, while the text form is lower case
    // without separators.
    EXPECT_EQ(certs::thumbprintText(*certs::parseThumbprint("7C:30:BC:5B:F9:95:B2:25:99:C9:81:B6:7F:BF:CF:AB:C5:AB:6F:CB")),
              kCa);
    // Four digits are too few for a SHA-1. The next input has the right length of 40 but no hex
    // digits, so length and content are both checked.
    EXPECT_FALSE(certs::parseThumbprint("7c30"));
    EXPECT_FALSE(certs::parseThumbprint(std::string(40, 'g')));
    // LC_ALL overrides the other locale variables, so the short date comes out as month/day/year
    // whatever the machine's settings. It stays set for the rest of the process.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(certs::formatShortDate({2036, 12, 15, 13, 5, 49}), "12/15/2036");
    // A DER sequence that announces 3 bytes of content but has only one. The length must be
    // checked against the data before reading on, and the result is no name.
    EXPECT_FALSE(certs::nameCommonName(certs::Bytes{0x30, 0x03, 0x01}));
    EXPECT_FALSE(certs::nameCommonName(certs::Bytes{}));
}

}  // namespace
}  // namespace zentrel::test
