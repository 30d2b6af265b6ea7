/*
 * Keeps the certificates of the MY and ROOT stores as files below the machine directory. Reading
 * goes from listStore through loadFile, which picks readEntry for the store's JSON entries and
 * readRaw for other files, to toContext. Import decodes and checks all its input, prepares the
 * text of each entry, and only then writes them, each through a temporary file and a rename.
 * Private keys are written only in sealed form and only to MY. No certificate is cached, so each
 * lookup reads the directory again.
 */
#include "platform/certstore/CertStore.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/certstore/CertStoreInternal.h"
#include "platform/crypto/Crypto.h"
#include "platform/registry/Protect.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Machine.h"
#include "platform/system/PrivateFiles.h"
#include "platform/system/Trace.h"

namespace zentrel::certs {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace detail {

// d2i_X509 moves p past what it consumed, so p stops short of the end when bytes follow the
// certificate. importCertificates and readRaw rely on the null result to go on and try PKCS#12.
X509Ptr decodeDer(ByteView der) {
    const unsigned char* p = der.data();
    X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (x && p != der.data() + der.size()) x.reset();  // trailing bytes: not one certificate
    return x;
}

// Given a null pointer, i2d_X509 allocates the buffer itself, so it is copied and then released
// with OPENSSL_free. An empty result means the encoding failed.
Bytes encodeDer(X509* x) {
    unsigned char* out = nullptr;
    const int n = i2d_X509(x, &out);
    if (n <= 0) return {};
    Bytes der(out, out + n);
    OPENSSL_free(out);
    return der;
}

std::string toPem(X509* x) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), x) != 1) return {};
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before the BIO is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

// Reads the first certificate in the text and ignores what follows it.
X509Ptr fromPem(std::string_view pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::string base64Encode(ByteView data) {
    // Every 3 bytes, or part of 3, become 4 characters, and EVP_EncodeBlock adds a NUL: 5 bytes
    // need 4 * ((5 + 2) / 3) + 1 = 9. The resize below drops the NUL again.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    // Base64 comes in groups of four, so text of another length is refused before decoding.
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out(3 * (text.size() / 4) + 1);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t len = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && len > 0; --i) --len;
    // "TQ==" decodes to 3 bytes, and its two padding signs bring the length down to 1.
    out.resize(len);
    return out;
}

// Encodes the key as unencrypted PKCS#8 in memory and hands that to protectData, so the sealing is
// the key's only protection on disk. Returns nullopt when either step fails.
std::optional<Bytes> sealKey(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || i2d_PKCS8PrivateKey_bio(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    auto sealed = protect::protectData(ByteView(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(n)));
    // This wipes the BIO's own memory, not a copy, so it has to happen before the BIO goes. It
    // runs whether or not the sealing worked.
    OPENSSL_cleanse(data, static_cast<std::size_t>(n));
    return sealed;
}

// The reverse of sealKey: null when the data does not unseal or holds no key. The plain bytes are
// wiped in both cases once the key has been parsed.
PkeyPtr openKey(ByteView sealed) {
    auto plain = protect::unprotectData(sealed);
    if (!plain) return nullptr;
    const unsigned char* p = plain->data();
    PkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(plain->size())));
    crypto::wipe(*plain);
    return key;
}

// Only "certificate" is required. An optional field may be absent, but one of the wrong type, or
// one chain element that does not parse, rejects the whole entry. The private key is left sealed
// in sealedKey; nothing is unsealed here.
std::optional<Entry> readEntry(ByteView data) {
    // With exceptions turned off, broken JSON yields a discarded value, which then fails the
    // is_object test.
    json j = json::parse(data.begin(), data.end(), nullptr, false);
    if (!j.is_object() || !j.contains("certificate") || !j["certificate"].is_string()) return std::nullopt;
    Entry e;
    e.cert = fromPem(j["certificate"].get<std::string>());
    if (!e.cert) return std::nullopt;
    if (auto it = j.find("friendlyName"); it != j.end()) {
        if (!it->is_string()) return std::nullopt;
        e.friendlyName = it->get<std::string>();
    }
    if (auto it = j.find("privateKey"); it != j.end()) {
        if (!it->is_string()) return std::nullopt;
        auto sealed = base64Decode(it->get<std::string>());
        if (!sealed) return std::nullopt;
        e.sealedKey = std::move(*sealed);
    }
    if (auto it = j.find("chain"); it != j.end()) {
        if (!it->is_array()) return std::nullopt;
        for (const auto& c : *it) {
            if (!c.is_string()) return std::nullopt;
            X509Ptr x = fromPem(c.get<std::string>());
            if (!x) return std::nullopt;
            e.chain.push_back(std::move(x));
        }
    }
    return e;
}

// Writes sealedKey and ignores e.key, so a new key must have gone through sealKey first. Empty
// optional parts are left out, which readEntry accepts.
std::string writeEntryText(const Entry& e) {
    json j = json::object();
    j["certificate"] = toPem(e.cert.get());
    if (e.friendlyName) j["friendlyName"] = *e.friendlyName;
    if (!e.sealedKey.empty()) j["privateKey"] = base64Encode(e.sealedKey);
    if (!e.chain.empty()) {
        json chain = json::array();
        for (const auto& c : e.chain) chain.push_back(toPem(c.get()));
        j["chain"] = chain;
    }
    // The replace handler puts a substitute character where a friendly name is not valid UTF-8;
    // the default handler would throw.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The process id of a store write's temporary file ".<thumbprint>.json.<pid>", or 0.
pid_t temporaryWriter(const std::string& name) {
    if (name.size() < 3 || name[0] != '.') return 0;
    const std::size_t dot = name.rfind('.');
    if (dot == 0 || dot + 1 >= name.size() || name.compare(dot - 5, 5, ".json") != 0) return 0;
    pid_t pid = 0;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        // The limit is tested before the multiplication, so the largest result is 99999999 * 10 +
        // 9 = 999999999, which still fits in 32 bits.
        if (name[i] < '0' || name[i] > '9' || pid > 99999999) return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// A write killed half-way leaves its temporary file behind; nobody else would ever remove it.
// Only those whose writer is gone (or had this process's id before it) go: a live writer's stay.
void removeStaleTemporaries(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = temporaryWriter(it->path().filename().string());
        // Zero must not get through: kill(0, 0) would ask about this process's own group instead
        // of one writer.
        if (pid <= 0 || !it->is_regular_file(ec)) continue;
        // Signal 0 only tests whether the process exists. Just ESRCH proves that it is gone; EPERM
        // means it runs under another user, and its file stays.
        if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) fs::remove(it->path(), ec);
    }
}

// Readers see either the old file or the complete new one, because the data is written and synced
// under a temporary name and then renamed. The temporary sits in the same directory because rename
// does not work across file systems. Its name holds only the process id, and
// removeStaleTemporaries deletes this process's own leftovers, so two writes by one process into
// the same directory must not overlap.
bool writePrivateFile(const fs::path& file, std::string_view data, std::string* error) {
    sys::createPrivateDirectories(file.parent_path());
    removeStaleTemporaries(file.parent_path());
    const fs::path tmp = file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()));
    // Mode 0600 applies from the moment the file is created, and O_NOFOLLOW refuses a symbolic
    // link at the temporary name.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = "cannot write " + tmp.string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok = sys::writeAll(fd, data) && ::fsync(fd) == 0;
    ::close(fd);
    if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok) {
        if (error) *error = "cannot write " + file.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
    }
    return ok;
}

namespace {

// The iteration count of a password-based encryption: PKCS#12's own PBE or PBES2 with PBKDF2.
// Another key derivation (scrypt) is bounded by OpenSSL itself and counts as 0.
long pbeIterations(const X509_ALGOR* alg) {
    const ASN1_OBJECT* oid = nullptr;
    int type = 0;
    const void* value = nullptr;
    // These pointers are borrowed from alg and must not be freed; the unpacked structures below
    // are owned here and are.
    X509_ALGOR_get0(&oid, &type, &value, alg);
    if (type != V_ASN1_SEQUENCE || !value) return 0;
    const auto* params = static_cast<const ASN1_STRING*>(value);
    long iterations = 0;
    // PBES2 nests its count one level deeper: its parameters name a key function, whose own
    // parameters hold the PBKDF2 count. The older schemes carry the count directly.
    if (OBJ_obj2nid(oid) == NID_pbes2) {
        auto* pbe2 = static_cast<PBE2PARAM*>(ASN1_item_unpack(params, ASN1_ITEM_rptr(PBE2PARAM)));
        if (pbe2 && pbe2->keyfunc && OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_pbkdf2) {
            auto* kdf = static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
            if (kdf) iterations = ASN1_INTEGER_get(kdf->iter);
            PBKDF2PARAM_free(kdf);
        }
        PBE2PARAM_free(pbe2);
    } else if (auto* pbe = static_cast<PBEPARAM*>(ASN1_item_unpack(params, ASN1_ITEM_rptr(PBEPARAM)))) {
        iterations = ASN1_INTEGER_get(pbe->iter);
        PBEPARAM_free(pbe);
    }
    // A negative count is no count OpenSSL would run; one that does not fit reads as -1.
    return iterations < 0 ? LONG_MAX : iterations;
}

// Each shrouded key carries its own encryption parameters, so the largest count among them is
// returned; other kinds of bag are skipped.
long shroudedKeyIterations(const STACK_OF(PKCS12_SAFEBAG) * bags) {
    long most = 0;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
        if (alg) most = std::max(most, pbeIterations(alg));
    }
    return most;
}

// The legacy provider reads the RC2-40 and 3DES bundles that Windows XP and older write; it is
// loaded (beside the default one) only once such a bundle comes.
// The handles are kept and handed back at exit (before OpenSSL's own cleanup, which was
// registered earlier); a dropped handle keeps its provider, and all it holds, alive for ever.
bool loadLegacyProvider() {
    struct Providers {
        // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so
        // the default is loaded first and by name. Without it the ordinary algorithms would be
        // lost along with the fallback.
        OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER* legacy = base ? OSSL_PROVIDER_load(nullptr, "legacy") : nullptr;
        ~Providers() {
            if (legacy) OSSL_PROVIDER_unload(legacy);
            if (base) OSSL_PROVIDER_unload(base);
        }
    };
    // Initialised once, on the first call, even with several threads. A failed load is remembered
    // as well and not tried again.
    static const Providers providers;
    ERR_clear_error();
    return providers.legacy != nullptr;
}

}  // namespace

// Finds the largest iteration count the bundle declares, without needing a password: in its MAC,
// in the encryption of its safes and in the shrouded keys of plain safes. It takes the maximum,
// not the sum, so a MAC with 2,000 and a safe with 5,000 give 5,000.
long pkcs12Iterations(PKCS12* p12) {
    long most = 0;
    const ASN1_INTEGER* macIterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIterations, p12);
    // A bundle without a MAC leaves this pointer null and adds nothing to the result.
    if (macIterations) {
        const long n = ASN1_INTEGER_get(macIterations);
        // ASN1_INTEGER_get gives -1 for a number that does not fit in a long, so a huge count ends
        // up as LONG_MAX instead of looking small.
        most = n < 0 ? LONG_MAX : n;
    }
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    for (int i = 0; safes && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        const int nid = OBJ_obj2nid(safe->type);
        if (nid == NID_pkcs7_encrypted && safe->d.encrypted && safe->d.encrypted->enc_data) {
            most = std::max(most, pbeIterations(safe->d.encrypted->enc_data->algorithm));
        } else if (nid == NID_pkcs7_data) {
            STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
            if (bags) most = std::max(most, shroudedKeyIterations(bags));
            sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        }
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    ERR_clear_error();
    return most;
}

// The steps run in order of cost: structure, iteration count, MAC, then decryption. A missing
// password means that only the empty forms are tried. The status pointer may be null, as readRaw
// passes it.
std::optional<Pkcs12Contents> openPkcs12(ByteView data, const std::optional<std::string>& password,
                                        ImportStatus* status) {
    const unsigned char* p = data.data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())));
    if (!p12) {
        if (status) *status = ImportStatus::kMalformed;
        return std::nullopt;
    }
    // Before the password is tried even once: every try runs the derivation in full.
    if (pkcs12Iterations(p12.get()) > kMaxPkcs12Iterations) {
        if (status) *status = ImportStatus::kTooCostly;
        return std::nullopt;
    }
    // An empty password may be either no password or "" for the MAC; try both.
    const char* pass = nullptr;
    std::string given;
    if (password) {
        given = *password;
        pass = given.c_str();
        // Only a MAC can tell a wrong password from damaged contents. Without one, a failure shows
        // up in PKCS12_parse and is reported as kMalformed.
        if (PKCS12_mac_present(p12.get()) && !PKCS12_verify_mac(p12.get(), pass, static_cast<int>(given.size()))) {
            OPENSSL_cleanse(given.data(), given.size());
            if (status) *status = ImportStatus::kWrongPassword;
            return std::nullopt;
        }
    } else if (PKCS12_mac_present(p12.get())) {
        // The two forms derive different keys, because "" is encoded as a two-byte terminator and
        // a null password as nothing. Whichever one verifies is kept in pass for PKCS12_parse.
        if (PKCS12_verify_mac(p12.get(), "", 0))
            pass = "";
        else if (!PKCS12_verify_mac(p12.get(), nullptr, 0)) {
            if (status) *status = ImportStatus::kNeedsPassword;
            return std::nullopt;
        }
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    int ok = PKCS12_parse(p12.get(), pass, &key, &cert, &ca);
    // The password was right (the MAC said so), so a failure may be a cipher of the legacy kind.
    if (!ok && loadLegacyProvider()) ok = PKCS12_parse(p12.get(), pass, &key, &cert, &ca);
    // pass points into given, so the wipe has to wait until the second parse attempt is over.
    if (!given.empty()) OPENSSL_cleanse(given.data(), given.size());
    ERR_clear_error();
    if (!ok) {
        if (status) *status = ImportStatus::kMalformed;
        return std::nullopt;
    }
    Pkcs12Contents c;
    c.key.reset(key);
    c.cert.reset(cert);
    if (ca) {
        for (int i = 0; i < sk_X509_num(ca); ++i) c.others.emplace_back(sk_X509_value(ca, i));
        sk_X509_free(ca);  // the certificates now belong to c.others
    }
    // A bundle of certificates without a main one is accepted, but one with no certificate at all
    // is not. Callers rely on this: when cert is null, others has at least one element.
    if (!c.cert && c.others.empty()) {
        if (status) *status = ImportStatus::kMalformed;
        return std::nullopt;
    }
    if (status) *status = ImportStatus::kOk;
    return c;
}

// The alias is OpenSSL's place for a friendly name, filled from a PKCS#12 bundle or a
// trusted-certificate PEM block. The pointer belongs to the certificate, so the text is copied.
std::optional<std::string> aliasOf(X509* x) {
    int len = 0;
    const unsigned char* alias = X509_alias_get0(x, &len);
    if (!alias || len <= 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(alias), static_cast<std::size_t>(len));
}

std::vector<X509Ptr> readPemCertificates(ByteView data) {
    std::vector<X509Ptr> out;
    BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    if (!bio) return out;
    for (;;) {
        // The AUX reader also takes "TRUSTED CERTIFICATE" blocks, whose extra data can carry the
        // alias that aliasOf reads.
        X509* x = PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr);
        if (!x) break;
        out.emplace_back(x);
    }
    // The loop ends on a failed read, which leaves an error in OpenSSL's queue even at the normal
    // end of the text.
    ERR_clear_error();
    return out;
}

// Searches the whole input rather than just its start, because PEM files may carry plain text
// before the first block.
bool looksLikePem(ByteView data) {
    static constexpr std::string_view kBegin = "-----BEGIN ";
    return std::search(data.begin(), data.end(), kBegin.begin(), kBegin.end()) != data.end();
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The opened flag tells an empty store from one that is unknown or whose directory cannot be read;
// the list is empty in all three cases. Sorting by name gives a stable order, since directory
// iteration promises none.
std::vector<StoreFile> listStore(std::string_view store, bool* opened) {
    std::vector<StoreFile> files;
    if (opened) *opened = false;
    const auto name = canonicalStoreName(store);
    if (!name) return files;
    std::error_code ec;
    fs::directory_iterator it(storeDirectory(*name), ec);
    if (ec) return files;
    if (opened) *opened = true;
    for (const auto& entry : it) {
        const std::string file = entry.path().filename().string();
        if (file.empty() || file[0] == '.') continue;  // our temporary files
        std::error_code e2;
        if (!entry.is_regular_file(e2)) continue;
        files.push_back({entry.path(), file});
    }
    std::sort(files.begin(), files.end(), [](const StoreFile& a, const StoreFile& b) { return a.name < b.name; });
    return files;
}

bool isEntryName(const std::string& file) {
    // The size must exceed 5, so a name that is nothing but the extension does not count as an
    // entry.
    return file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0;
}

void reportUnreadable(const fs::path& path, std::string_view why) {
    static std::mutex m;
    static std::set<std::string> reported;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const auto when = fs::last_write_time(path, ec).time_since_epoch().count();
    // Path, size and modification time together identify one state of the file. It is traced once,
    // however often the store is listed, and again after it changes.
    const std::string id = path.string() + ":" + std::to_string(size) + ":" + std::to_string(when);
    {
        std::lock_guard<std::mutex> lock(m);
        if (!reported.insert(id).second) return;
    }
    sys::tracef("certificate store: %s left out: %.*s\n", path.string().c_str(), static_cast<int>(why.size()),
                why.data());
}

// The file name alone picks the reader: a ".json" file that is no valid entry is not tried as a
// raw certificate. With report false, as in deleteCertificate, unreadable files are passed over
// silently.
std::optional<LoadedFile> loadFile(const StoreFile& f, bool report) {
    auto text = sys::readWholeFile(f.path);
    if (!text) {
        if (report) reportUnreadable(f.path, "cannot be read");
        return std::nullopt;
    }
    const ByteView data(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
    LoadedFile out;
    if (isEntryName(f.name)) {
        auto e = readEntry(data);
        if (!e) {
            if (report) reportUnreadable(f.path, "not a certificate entry");
            return std::nullopt;
        }
        out.entry = std::move(*e);
        out.isEntry = true;
    } else {
        auto raw = readRaw(data);
        if (!raw) {
            if (report) reportUnreadable(f.path, "not a certificate this store reads");
            return std::nullopt;
        }
        out.entry = std::move(*raw);
    }
    return out;
}

// Tries PEM, then DER, then PKCS#12. From PEM text it takes the first certificate and no key; only
// a bundle can supply a key and a chain. No password is given, so a bundle that needs one yields
// nullopt.
std::optional<Entry> readRaw(ByteView data) {
    Entry e;
    if (looksLikePem(data)) {
        auto certs = readPemCertificates(data);
        if (certs.empty()) return std::nullopt;
        e.friendlyName = aliasOf(certs.front().get());
        e.cert = std::move(certs.front());
        return e;
    }
    if (X509Ptr x = decodeDer(data)) {
        e.cert = std::move(x);
        return e;
    }
    auto p12 = openPkcs12(data, std::nullopt, nullptr);
    if (!p12) return std::nullopt;
    if (p12->cert) {
        e.friendlyName = aliasOf(p12->cert.get());
        e.cert = std::move(p12->cert);
        e.key = std::move(p12->key);
        e.chain = std::move(p12->others);
    } else {
        // front() is valid here because openPkcs12 refuses a bundle with no certificate at all.
        e.friendlyName = aliasOf(p12->others.front().get());
        e.cert = std::move(p12->others.front());
    }
    return e;
}

// The hash is taken over the DER encoding, so the same certificate has the same thumbprint whether
// its file is PEM, DER or an entry. Returns null when the certificate cannot be encoded.
ContextPtr toContext(const Entry& e, const std::string& store, const std::string& file) {
    auto ctx = std::make_unique<CertContext>();
    ctx->encoded = encodeDer(e.cert.get());
    if (ctx->encoded.empty()) return nullptr;
    ctx->sha1Hash = crypto::sha1(ctx->encoded);
    if (e.friendlyName) ctx->friendlyName = utf8ToWide(*e.friendlyName);
    // Says that a key is present, not that it can be unsealed; outside MY it is false even if the
    // file holds one.
    ctx->hasPrivateKey = store == kStoreMy && (e.key || !e.sealedKey.empty());
    ctx->store = store;
    ctx->file = file;
    return ctx;
}

}  // namespace detail

using namespace detail;

// Accepts either name in any mix of cases and returns the one spelling that is used for the
// directory and for comparisons with kStoreMy and kStoreRoot.
std::optional<std::string> canonicalStoreName(std::string_view name) {
    const std::string l = lower(name);
    if (l == "my") return std::string(kStoreMy);
    if (l == "root") return std::string(kStoreRoot);
    return std::nullopt;
}

// The name becomes part of the path as it stands, so callers pass it through canonicalStoreName
// first.
fs::path storeDirectory(std::string_view canonicalName) {
    return sys::machineDir() / "certs" / std::string(canonicalName);
}

std::vector<ContextPtr> enumerate(std::string_view store, bool* opened) {
    std::vector<ContextPtr> out;
    const auto name = canonicalStoreName(store);
    // For an unknown store name is empty, but listStore then returns no files and *name is never
    // reached.
    for (const StoreFile& f : listStore(store, opened)) {
        auto loaded = loadFile(f, true);
        if (!loaded) continue;
        if (auto ctx = toContext(loaded->entry, *name, f.name)) out.push_back(std::move(ctx));
    }
    return out;
}

// Loads the whole store for each search; if several files hold the certificate, the first by file
// name wins. The size check keeps the comparison within the stored hash.
ContextPtr findBySha1(std::string_view store, ByteView sha1) {
    if (sha1.size() != kSha1Size) return nullptr;
    for (auto& ctx : enumerate(store))
        if (std::equal(sha1.begin(), sha1.end(), ctx->sha1Hash.begin())) return std::move(ctx);
    return nullptr;
}

namespace {

std::optional<Bytes> nameDer(const X509_NAME* name) {
    unsigned char* out = nullptr;
    const int n = i2d_X509_NAME(name, &out);
    if (n < 0) return std::nullopt;
    Bytes der(out, out + n);
    OPENSSL_free(out);
    return der;
}

}  // namespace

// Decodes the certificate again on each call and returns the name as DER, the form that
// nameCommonName takes. Returns nullopt when the stored bytes are not exactly one certificate.
std::optional<Bytes> subjectName(const CertContext& cert) {
    X509Ptr x = decodeDer(cert.encoded);
    if (!x) return std::nullopt;
    return nameDer(X509_get_subject_name(x.get()));
}

std::optional<Bytes> issuerName(const CertContext& cert) {
    X509Ptr x = decodeDer(cert.encoded);
    if (!x) return std::nullopt;
    return nameDer(X509_get_issuer_name(x.get()));
}

std::optional<std::string> nameCommonName(ByteView der) {
    const unsigned char* p = der.data();
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size())),
                                                              X509_NAME_free);
    if (!name) {
        ERR_clear_error();
        return std::nullopt;
    }
    // A start index of -1 makes the search begin at the first entry, so a name with several common
    // names yields the first in its encoded order.
    const int i = X509_NAME_get_index_by_NID(name.get(), NID_commonName, -1);
    if (i < 0) return std::nullopt;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.get(), i));
    unsigned char* utf8 = nullptr;
    // Converts from whichever ASN.1 string type the certificate uses; the buffer is allocated by
    // OpenSSL and released below.
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    if (n < 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    // A NUL inside the value would cut the text short wherever it is shown; the text ends there.
    if (auto z = out.find('\0'); z != std::string::npos) out.resize(z);
    return out;
}

std::optional<UtcDate> notAfter(const CertContext& cert) {
    X509Ptr x = decodeDer(cert.encoded);
    if (!x) return std::nullopt;
    std::tm tm{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(x.get()), &tm) != 1) return std::nullopt;
    // struct tm counts years from 1900 and months from 0, so 136 and 0 become January 2036.
    return UtcDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Takes the date pattern from a locale object of its own, which leaves the process-wide locale
// unchanged. When that object cannot be made, the pattern stays %m/%d/%Y and plain strftime
// formats it.
std::string formatShortDate(const UtcDate& date) {
    std::string format = "%m/%d/%Y";
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc) {
        const char* f = ::nl_langinfo_l(D_FMT, loc);
        if (f && *f) format = f;
    }
    // A two-digit year would make 2036 and 1936 alike.
    for (std::size_t i = 0; (i = format.find("%y", i)) != std::string::npos;) format.replace(i, 2, "%Y");
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    char buf[64] = {};
    // strftime returns 0 when the text does not fit in the buffer, and the result is then an empty
    // string.
    const std::size_t n = loc ? ::strftime_l(buf, sizeof buf, format.c_str(), &tm, loc)
                              : std::strftime(buf, sizeof buf, format.c_str(), &tm);
    if (loc) ::freelocale(loc);
    return std::string(buf, n);
}

std::string formatIsoDate(const UtcDate& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    return buf;
}

namespace {

// The lead byte tells the length and each following byte carries six bits: U+20AC becomes E2 82
// AC. The callers pass no surrogates and nothing above U+10FFFF.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Writes little-endian units and splits larger values into a surrogate pair: U+1F600 less 0x10000
// is 0xF600, which gives D83D and DE00, stored as 3D D8 00 DE.
void appendUtf16(Bytes& out, char32_t c) {
    auto unit = [&](std::uint16_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    if (c >= 0x10000) {
        c -= 0x10000;
        unit(static_cast<std::uint16_t>(0xD800 | c >> 10));
        unit(static_cast<std::uint16_t>(0xDC00 | (c & 0x3FF)));
    } else {
        unit(static_cast<std::uint16_t>(c));
    }
}

}  // namespace

// Produces UTF-8 from little-endian UTF-16, stopping at a zero unit or at the end; an odd last
// byte is ignored. The limit counts bytes without a terminator and never splits a character: two
// euro signs with maxBytes 4 give only the first, 3 bytes long.
std::string wideToAnsi(ByteView w, std::size_t maxBytes) {
    std::string out;
    const std::size_t units = w.size() / 2;
    auto at = [&](std::size_t i) { return static_cast<std::uint16_t>(w[2 * i] | w[2 * i + 1] << 8); };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t u = at(i);
        if (u == 0) break;
        char32_t c = u;
        // Checking i + 1 against units first keeps the look-ahead inside the buffer when a high
        // surrogate is the last unit; that one falls through and becomes '?'.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && at(i + 1) >= 0xDC00 && at(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((u - 0xD800) << 10) + (at(i + 1) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            c = '?';
        }
        std::string one;
        appendUtf8(one, c);
        if (out.size() + one.size() > maxBytes) break;
        out += one;
    }
    return out;
}

// A byte that starts no valid sequence becomes U+FFFD and decoding resumes at the very next byte,
// so good text after it survives: 41 FF gives 41 00 FD FF 00 00. The result always ends in a zero
// unit, even for empty input.
Bytes utf8ToWide(std::string_view s) {
    Bytes out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The leading bits give the length: 110 means 2 bytes, 1110 means 3 and 11110 means 4. A
        // stray continuation byte matches none of them and gets 0, which marks it invalid.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            ok = (cb & 0xC0) == 0x80;
            c = c << 6 | (cb & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (ok) ok = !(len == 2 && c < 0x80) && !(len == 3 && c < 0x800) && !(len == 4 && c < 0x10000) &&
                     c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!ok) {
            appendUtf16(out, 0xFFFD);
            ++i;
            continue;
        }
        appendUtf16(out, c);
        i += len;
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// importCertificates names entry files with this text, so a change of letter case or form would
// stop a new import from finding the earlier entry.
std::string thumbprintText(ByteView sha1) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : sha1) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

// Accepts digits of either case, with colons and blanks anywhere between them. Exactly two digits
// per hash byte must remain, 40 for SHA-1.
std::optional<Bytes> parseThumbprint(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c == ':' || c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += c;
    }
    if (digits.size() != 2 * kSha1Size) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Decodes just the outer structure, so it needs no password and says nothing about whether the
// bundle can be opened.
bool looksLikePkcs12(ByteView data) {
    if (looksLikePem(data)) return false;
    const unsigned char* p = data.data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())));
    ERR_clear_error();
    return p12 != nullptr;
}

namespace {

std::string describe(X509* x) {
    auto der = nameDer(X509_get_subject_name(x));
    auto cn = der ? nameCommonName(*der) : std::nullopt;
    return cn ? "'" + *cn + "'" : "without a common name";
}

bool expired(X509* x, std::time_t now) {
    // X509_cmp_time returns 0 for a time it cannot read, so such a certificate counts as expired,
    // as does one that ends exactly now.
    return X509_cmp_time(X509_get0_notAfter(x), &now) <= 0;
}

ImportResult fail(ImportStatus st, std::string message) {
    ImportResult r;
    r.status = st;
    r.message = std::move(message);
    return r;
}

// Reads a private key from PEM text; kNeedsPassword / kWrongPassword when it is encrypted.
PkeyPtr readPemKey(ByteView data, const std::optional<std::string>& password, ImportStatus* status) {
    // Matches the end of the marker line, which "PRIVATE KEY", "RSA PRIVATE KEY" and "ENCRYPTED
    // PRIVATE KEY" share. Text without it returns null with kOk: having no key is not an error.
    static constexpr std::string_view kKey = "PRIVATE KEY-----";
    *status = ImportStatus::kOk;
    if (std::search(data.begin(), data.end(), kKey.begin(), kKey.end()) == data.end()) return nullptr;
    BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    std::string pass = password.value_or(std::string());
    // OpenSSL calls this only for an encrypted key. Without a callback it would ask for the
    // password on the terminal; here a missing one is handed over as empty text, and a long one is
    // cut to the buffer's size.
    auto cb = [](char* buf, int size, int, void* u) -> int {
        auto* p = static_cast<std::string*>(u);
        const int n = static_cast<int>(std::min<std::size_t>(p->size(), static_cast<std::size_t>(size)));
        std::memcpy(buf, p->data(), static_cast<std::size_t>(n));
        return n;
    };
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, cb, &pass));
    OPENSSL_cleanse(pass.data(), pass.size());
    ERR_clear_error();
    if (!key) *status = password ? ImportStatus::kWrongPassword : ImportStatus::kNeedsPassword;
    return key;
}

bool issued(X509* issuer, X509* subject) {
    // A certificate is not counted as its own issuer, or a self-signed root would look like the
    // issuer of something in the list.
    const bool yes = issuer != subject && X509_check_issued(issuer, subject) == X509_V_OK;
    ERR_clear_error();
    return yes;
}

// A PEM chain for MY is one certificate with its issuers: the one with the key (or, without a key,
// the one certificate that issued none of the others) is the entry, and the issuers found for it
// are the chain it keeps, as a PKCS#12 bundle's are. Anything else stays an entry of its own.
std::vector<Entry> chainedEntries(std::vector<Entry> entries) {
    if (entries.size() < 2) return entries;
    // entries.size() stands for "not found", both here and for next further down.
    std::size_t leaf = entries.size();
    for (std::size_t i = 0; i < entries.size() && leaf == entries.size(); ++i)
        if (entries[i].key) leaf = i;
    // With a leaf, an intermediate and a root, the intermediate issued the leaf and the root
    // issued the intermediate, so just the leaf is left in ends. Two unrelated certificates leave
    // two, and the list goes back unchanged.
    if (leaf == entries.size()) {
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            bool issuer = false;
            for (std::size_t j = 0; j < entries.size() && !issuer; ++j)
                issuer = j != i && issued(entries[i].cert.get(), entries[j].cert.get());
            if (!issuer) ends.push_back(i);
        }
        if (ends.size() != 1) return entries;
        leaf = ends[0];
    }
    // Marking the certificates already used makes the walk end even when two of them name each
    // other as issuer.
    std::vector<bool> taken(entries.size());
    taken[leaf] = true;
    std::vector<std::size_t> chain;
    for (X509* current = entries[leaf].cert.get();;) {
        std::size_t next = entries.size();
        for (std::size_t j = 0; j < entries.size() && next == entries.size(); ++j)
            if (!taken[j] && issued(entries[j].cert.get(), current)) next = j;
        if (next == entries.size()) break;
        taken[next] = true;
        chain.push_back(next);
        current = entries[next].cert.get();
    }
    if (chain.empty()) return entries;
    std::vector<Entry> out;
    out.push_back(std::move(entries[leaf]));
    // The chain runs from the nearest issuer upwards. Only the certificates move into it; a
    // friendly name on an issuer's own entry is dropped.
    for (std::size_t j : chain) out[0].chain.push_back(std::move(entries[j].cert));
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!taken[i]) out.push_back(std::move(entries[i]));
    return out;
}

}  // namespace

// Nothing is written until the whole input has been decoded, matched with its key, checked for
// expiry and sealed, so a refusal for one of these reasons leaves the store as it was. An
// options.now of 0 means the current time.
ImportResult importCertificates(std::string_view store, ByteView data, const ImportOptions& options) {
    const auto name = canonicalStoreName(store);
    if (!name) return fail(ImportStatus::kUnknownStore, "no store '" + std::string(store) + "' (MY or ROOT)");
    const std::time_t now = options.now ? options.now : std::time(nullptr);

    std::vector<Entry> entries;
    if (looksLikePem(data)) {
        auto certs = readPemCertificates(data);
        if (certs.empty()) return fail(ImportStatus::kMalformed, "no certificate in the PEM text");
        ImportStatus st;
        PkeyPtr key = readPemKey(data, options.password, &st);
        if (st == ImportStatus::kNeedsPassword)
            return fail(st, "the private key is encrypted; give its password");
        if (st == ImportStatus::kWrongPassword) return fail(st, "the password does not open the private key");
        // Starts out true when there is no key, so the mismatch test after the loop fires only for
        // a key that matched no certificate.
        bool keyUsed = !key;
        for (auto& c : certs) {
            Entry e;
            e.friendlyName = aliasOf(c.get());
            if (key && !keyUsed && X509_check_private_key(c.get(), key.get()) == 1) {
                e.key = std::move(key);
                keyUsed = true;
            }
            ERR_clear_error();
            e.cert = std::move(c);
            entries.push_back(std::move(e));
        }
        if (!keyUsed) return fail(ImportStatus::kKeyMismatch, "the private key belongs to none of the certificates");
        // ROOT skips this step, so there each certificate of the text becomes an entry of its own.
        if (*name == kStoreMy) entries = chainedEntries(std::move(entries));
    } else if (X509Ptr x = decodeDer(data)) {
        Entry e;
        e.cert = std::move(x);
        entries.push_back(std::move(e));
    } else {
        ImportStatus st = ImportStatus::kMalformed;
        auto p12 = openPkcs12(data, options.password, &st);
        if (!p12) {
            switch (st) {
            case ImportStatus::kNeedsPassword:
                return fail(st, "the PKCS#12 bundle needs its password");
            case ImportStatus::kWrongPassword:
                return fail(st, "wrong password for the PKCS#12 bundle");
            case ImportStatus::kTooCostly:
                return fail(st,
                            "the PKCS#12 bundle asks for more than " + std::to_string(kMaxPkcs12Iterations) +
                                " key-derivation iterations, more than any exporter uses; export it again");
            default:
                return fail(ImportStatus::kMalformed,
                            "not a PEM or DER certificate, or a PKCS#12 bundle this system reads");
            }
        }
        if (p12->cert) {
            // A bundle may come without a key; only a key that does not fit the certificate is
            // refused.
            if (p12->key && X509_check_private_key(p12->cert.get(), p12->key.get()) != 1) {
                ERR_clear_error();
                return fail(ImportStatus::kKeyMismatch, "the bundle's key does not belong to its certificate");
            }
            Entry e;
            e.friendlyName = aliasOf(p12->cert.get());
            e.cert = std::move(p12->cert);
            e.key = std::move(p12->key);
            e.chain = std::move(p12->others);
            entries.push_back(std::move(e));
        } else {
            for (auto& c : p12->others) {
                Entry e;
                e.friendlyName = aliasOf(c.get());
                e.cert = std::move(c);
                entries.push_back(std::move(e));
            }
        }
    }

    for (const Entry& e : entries)
        if (expired(e.cert.get(), now))
            return fail(ImportStatus::kExpired, "the certificate " + describe(e.cert.get()) + " has expired");

    // Everything checked: now the entries, each replacing its earlier self.
    std::vector<std::pair<fs::path, std::string>> writes;
    ImportResult result;
    for (Entry& e : entries) {
        const Bytes der = encodeDer(e.cert.get());
        const std::string thumb = thumbprintText(crypto::sha1(der));
        const fs::path file = storeDirectory(*name) / (thumb + ".json");
        // Importing a certificate again without its key, chain or name keeps those of the stored
        // entry, so renewing just the certificate file does not lose the sealed key. An earlier
        // entry that does not parse is simply replaced.
        if (auto old = sys::readWholeFile(file)) {
            if (auto prev = readEntry(ByteView(reinterpret_cast<const std::uint8_t*>(old->data()), old->size()))) {
                if (!e.key && e.sealedKey.empty()) e.sealedKey = std::move(prev->sealedKey);
                if (e.chain.empty()) e.chain = std::move(prev->chain);
                if (!e.friendlyName) e.friendlyName = std::move(prev->friendlyName);
            }
        }
        // Comes after the merge, so a name given in the options wins over both the input's and the
        // stored one. It applies to every entry of the import.
        if (options.friendlyName) e.friendlyName = *options.friendlyName;
        // Clearing both fields also removes a sealed key that was just taken over from the earlier
        // file.
        if (*name == kStoreRoot) {
            e.key.reset();
            e.sealedKey.clear();
        } else if (e.key) {
            auto sealed = sealKey(e.key.get());
            if (!sealed) return fail(ImportStatus::kIoError, "the private key cannot be sealed for this machine");
            e.sealedKey = std::move(*sealed);
        }
        // The text is held back for now, so that a key of a later entry that cannot be sealed
        // still leaves the store untouched.
        writes.emplace_back(file, writeEntryText(e));
        result.thumbprints.push_back(thumb);
    }
    // Each file is replaced as a whole, but the group is not: when one write fails, the entries
    // before it stay stored.
    for (const auto& [file, text] : writes) {
        std::string why;
        if (!writePrivateFile(file, text, &why)) return fail(ImportStatus::kIoError, why);
    }
    result.status = ImportStatus::kOk;
    return result;
}

// Returns how many files were removed, 0 when none matched, or -1 for an unknown store, a hash of
// the wrong size or a failed removal. It compares the hash of each decoded certificate rather than
// the file name, so raw files and duplicates go too. After a -1 from a removal, files deleted
// earlier in the loop are already gone.
int deleteCertificate(std::string_view store, ByteView sha1) {
    if (!canonicalStoreName(store) || sha1.size() != kSha1Size) return -1;
    int removed = 0;
    for (const StoreFile& f : listStore(store, nullptr)) {
        auto loaded = loadFile(f, false);
        if (!loaded) continue;
        const Bytes der = encodeDer(loaded->entry.cert.get());
        const auto h = crypto::sha1(der);
        if (!std::equal(sha1.begin(), sha1.end(), h.begin())) continue;
        std::error_code ec;
        if (!fs::remove(f.path, ec)) return -1;
        ++removed;
    }
    return removed;
}

namespace {

// The caller passes hasPrivateKey because the key sits in different places: a raw file has it open
// in e.key, an entry has it in sealedKey.
ParsedCertificate parsedOf(const Entry& e, bool hasPrivateKey) {
    ParsedCertificate p;
    p.der = encodeDer(e.cert.get());
    if (e.friendlyName) p.friendlyName = utf8ToWide(*e.friendlyName);
    p.hasPrivateKey = hasPrivateKey;
    return p;
}

}  // namespace

std::optional<ParsedCertificate> readCertificateFile(ByteView data) {
    auto e = readRaw(data);
    if (!e) return std::nullopt;
    return parsedOf(*e, e->key != nullptr);
}

// A key counts as present when the entry holds sealed data; it is not unsealed to check.
std::optional<ParsedCertificate> readEntryFile(ByteView data) {
    auto e = readEntry(data);
    if (!e) return std::nullopt;
    return parsedOf(*e, !e->sealedKey.empty());
}

}  // namespace zentrel::certs
