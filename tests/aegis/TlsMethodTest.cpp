// The TLS methods against a TLS server in process (OpenSSL over memory, framed as EAP-TLS):
// fragments both ways at small sizes, the keying material labels, the server check before
// anything of ours goes out, a missing client key, and PEAP's inner method asking the program
// for a one-time password; TLS 1.3 with its keys and commitment message, and a session resumed
// from a server's cache. MS-CHAP-V2 against RFC 2759's example.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <string.h>

#include "Harness.h"
#include "TestAuthority.h"
#include "aegis/AegisE2.h"
#include "aegis/EapAlgorithms.h"
#include "aegis/EapPeer.h"
#include "aegis/ServerTrust.h"
#include "wire/TlsFraming.h"
#include "wire/TtlsAvp.h"

namespace zentrel::test {
namespace {

using namespace aegis;
namespace tf = wire::tlsframe;

// Twenty-byte hashes tied to the files in the certificate directory. kCaHash belongs to the issuer
// of server.pem; kAliceHash is the one hash for which env() hands out alice's certificate and key.
// Certificates made anew there need new values here.
const Bytes kCaHash = hex("7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb");
const Bytes kAliceHash = hex("c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae");

std::string data(const char* name) {
    return readFile(std::string(ZENTREL_AEGIS_DATA "/certs/") + name);
}

Bytes keyDer(const std::string& pem) {
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    // Given a null pointer, i2d_PrivateKey allocates the DER buffer itself and stores its address
    // in d, so the bytes are copied out and the buffer goes back through OPENSSL_free.
    unsigned char* d = nullptr;
    const int n = i2d_PrivateKey(k, &d);
    Bytes out(d, d + n);
    OPENSSL_free(d);
    EVP_PKEY_free(k);
    return out;
}

// The server's end: TLS over memory and the EAP-TLS framing, fragments of `mtu`.
class TlsEapServer {
public:
    // `sessions`: a context of another server to share, with its session cache.
    TlsEapServer(const std::string& certPem, const std::string& keyPem, std::size_t mtu, bool askCertificate,
                 int maxVersion = TLS1_2_VERSION, SSL_CTX* sessions = nullptr)
        : mtu_(mtu) {
        // The shared context already carries a certificate, key, version limit and verify mode, so
        // the other arguments except mtu have no effect on this path. The extra reference balances
        // the SSL_CTX_free in the destructor, which lets either server be destroyed first.
        if (sessions) {
            SSL_CTX_up_ref(sessions);
            ctx_ = sessions;
            open(ctx_);
            return;
        }
        ctx_ = SSL_CTX_new(TLS_server_method());
        // The default limit of TLS 1.2 matters to the tests that call prfKey, because TLS 1.3 has
        // no such PRF over a master secret and the two randoms.
        SSL_CTX_set_max_proto_version(ctx_, maxVersion);
        const unsigned char context[] = "eap";
        // OpenSSL refuses to resume a session when the server asks for client certificates and no
        // session id context is set, so the resumption tests with EAP-TLS depend on this. The size
        // counts the terminating zero: four bytes.
        SSL_CTX_set_session_id_context(ctx_, context, sizeof context);
        BIO* b = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
        X509* cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        // The rest of the PEM text is the chain the server sends with its certificate.
        std::vector<X509*> chain;
        while (X509* more = PEM_read_bio_X509(b, nullptr, nullptr, nullptr)) chain.push_back(more);
        // The loop above ends by failing to find another certificate, which leaves an error in the
        // thread's queue; it is cleared here so that later TLS calls don't pick it up.
        ERR_clear_error();
        BIO_free(b);
        b = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        // The add1 call takes its own reference to each chain certificate, and the two use calls
        // above do the same for the leaf and the key, so all local references are released here.
        for (X509* c : chain) {
            SSL_CTX_add1_chain_cert(ctx_, c);
            X509_free(c);
        }
        X509_free(cert);
        EVP_PKEY_free(key);
        // The callback accepts whatever chain the client shows, and SSL_VERIFY_PEER alone also
        // lets a client without a certificate through. The handshake therefore says nothing about
        // the client; sawClientCertificate() does.
        if (askCertificate)
            SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
        open(ctx_);
    }
    void open(SSL_CTX* ctx) {
        ssl_ = SSL_new(ctx);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        // An empty input buffer must read as "try again" rather than as end of file: between two
        // responses the handshake has run out of records and has to wait for the next ones.
        BIO_set_mem_eof_return(in_, -1);
        // From here ssl_ owns both BIOs and SSL_free releases them. The members stay as plain
        // pointers, so respond() can write to in_ and drain() can read out_.
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_accept_state(ssl_);
    }
    ~TlsEapServer() {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
    }

    Bytes start(std::uint8_t version = 0) { return Bytes{static_cast<std::uint8_t>(tf::kStart | version)}; }

    // The peer's response; nullopt once the handshake is done and the peer has nothing more.
    std::optional<Bytes> respond(ByteView typeData) {
        // A response passes three stages: it acknowledges a fragment of ours, or it is a fragment
        // to collect, or it completes a flight that goes to TLS. A message that can't be parsed or
        // put together also gives nullopt, so a caller that expects the end of the conversation
        // should check established() or plain() as well.
        auto f = tf::parse(typeData);
        if (!f) return std::nullopt;
        if (f->data.size() > peerLargest_) peerLargest_ = typeData.size();
        // While a flight of ours is still going out, the peer's message counts as the request for
        // the next fragment and doesn't reach the reassembler.
        if (fragmenter_.pending()) return fragmenter_.next(mtu_);  // the peer acknowledged
        switch (reassembler_.add(*f)) {
            case tf::Reassembler::Step::kNeedMore:
                return tf::ack(0);
            case tf::Reassembler::Step::kError:
                return std::nullopt;
            case tf::Reassembler::Step::kComplete:
                break;
        }
        Bytes records = reassembler_.take();
        // One entry for each flight put together, not for each fragment. In a full EAP-TLS
        // handshake under TLS 1.2, entry 0 is the ClientHello and entry 1 the flight with the
        // client's certificate.
        received_.push_back(records);
        BIO_write(in_, records.data(), static_cast<int>(records.size()));
        if (!SSL_is_init_finished(ssl_)) {
            // A result of 0 or less is normal here, since the handshake mostly stops for want of
            // the peer's next flight. A real failure shows later, as established() staying false.
            if (SSL_do_handshake(ssl_) <= 0) ERR_clear_error();
        } else {
            std::uint8_t buf[4096];
            const int n = SSL_read(ssl_, buf, sizeof buf);
            // The plaintext is appended and not cleared between calls, so a test compares with
            // everything received so far, or looks at the tail as the PEAP test does with its last
            // 11 bytes.
            if (n > 0) plain_.insert(plain_.end(), buf, buf + n);
            ERR_clear_error();
        }
        Bytes out = drain();
        // With nothing to send, a finished handshake ends the conversation, while an unfinished
        // one answers with an empty message so that the peer gets another turn.
        if (out.empty()) return SSL_is_init_finished(ssl_) ? std::nullopt : std::optional<Bytes>(tf::ack(0));
        fragmenter_.load(std::move(out), 0);
        return fragmenter_.next(mtu_);
    }

    // Plaintext to the peer through the tunnel, as one request.
    Bytes send(ByteView plain) {
        SSL_write(ssl_, plain.data(), static_cast<int>(plain.size()));
        fragmenter_.load(drain(), 0);
        // Returns the first fragment, which is the whole request for the few bytes the tests send
        // with an mtu of 1024. Anything longer would need respond() to fetch the rest.
        return fragmenter_.next(mtu_);
    }

    Bytes exportKey(const char* label, std::size_t n) {
        Bytes k(n);
        // The last argument, 0, says that no context is used. That differs from a context of
        // length zero in TLS 1.2, and it is what makes this value equal to the one prfKey
        // computes.
        SSL_export_keying_material(ssl_, k.data(), n, label, strlen(label), nullptr, 0, 0);
        return k;
    }
    // The context is the EAP type of the method. Under TLS 1.3 the methods share one label, so
    // this byte is what keeps the keys of EAP-TLS, TTLS and PEAP apart.
    Bytes exportKey(const char* label, std::uint8_t context, std::size_t n) {
        Bytes k(n);
        SSL_export_keying_material(ssl_, k.data(), n, label, strlen(label), &context, 1, 1);
        return k;
    }
    SSL_CTX* context() const { return ctx_; }
    bool resumed() const { return SSL_session_reused(ssl_) == 1; }
    int version() const { return SSL_version(ssl_); }

    // RFC 5216's MSK by its definition: TLS-PRF(master secret, label, client.random || server.random).
    Bytes prfKey(const char* label, std::size_t n) {
        // A TLS 1.2 master secret is 48 bytes. The seed takes the client's 32 random bytes before
        // the server's; TLS's own key expansion uses the opposite order, so swapping them gives
        // plausible but different keys.
        std::uint8_t master[48], randoms[64];
        const std::size_t m = SSL_SESSION_get_master_key(SSL_get_session(ssl_), master, sizeof master);
        SSL_get_client_random(ssl_, randoms, 32);
        SSL_get_server_random(ssl_, randoms + 32, 32);
        // The TLS 1.2 PRF runs on the hash of the negotiated cipher suite, SHA-384 for some
        // suites, so a fixed SHA-256 here would fail as soon as such a suite is chosen.
        const EVP_MD* md = SSL_CIPHER_get_handshake_digest(SSL_get_current_cipher(ssl_));
        Bytes out(n);
        EVP_PKEY_CTX* k = EVP_PKEY_CTX_new_id(EVP_PKEY_TLS1_PRF, nullptr);
        EVP_PKEY_derive_init(k);
        EVP_PKEY_CTX_set_tls1_prf_md(k, md);
        EVP_PKEY_CTX_set1_tls1_prf_secret(k, master, static_cast<int>(m));
        // Each add1 call appends to the seed, so the label must come before the randoms. strlen
        // leaves out the terminating zero, which isn't part of the label.
        EVP_PKEY_CTX_add1_tls1_prf_seed(k, reinterpret_cast<const unsigned char*>(label), static_cast<int>(strlen(label)));
        EVP_PKEY_CTX_add1_tls1_prf_seed(k, randoms, 64);
        std::size_t len = n;
        EVP_PKEY_derive(k, out.data(), &len);
        EVP_PKEY_CTX_free(k);
        return out;
    }

    bool established() const { return SSL_is_init_finished(ssl_); }
    bool sawClientCertificate() const {
        // The get1 call returns a reference of our own, or null. It is released before the return,
        // and after that the pointer is just compared with null, not followed; X509_free accepts
        // null.
        X509* x = SSL_get1_peer_certificate(ssl_);
        X509_free(x);
        return x != nullptr;
    }
    const Bytes& plain() const { return plain_; }
    const std::vector<Bytes>& received() const { return received_; }
    std::size_t peerLargest() const { return peerLargest_; }

private:
    Bytes drain() {
        char* p = nullptr;
        // The pointer leads into the BIO's own memory, so the bytes are copied before the reset
        // below empties it. Without the reset the next flight would repeat this one.
        const long n = BIO_get_mem_data(out_, &p);
        Bytes b(p, p + std::max(n, 0L));
        (void)BIO_reset(out_);
        return b;
    }

    SSL_CTX* ctx_;
    SSL* ssl_;
    BIO *in_, *out_;
    std::size_t mtu_;
    tf::Reassembler reassembler_;
    tf::Fragmenter fragmenter_;
    Bytes plain_;
    std::vector<Bytes> received_;
    std::size_t peerLargest_ = 0;
};

PeerEnv env(std::size_t fragment) {
    PeerEnv e;
    // A counter stands in for randomness: 13, 26, 39 and so on, cut to a byte, so the twentieth
    // value is 260 - 256 = 4. The count runs on between calls but starts again with each env().
    e.random = [n = 0](std::span<std::uint8_t> out) mutable {
        for (auto& b : out) b = static_cast<std::uint8_t>(++n * 13);
        return true;
    };
    e.trustedRoots = [] { return pemCertificates(data("ca.pem")); };
    e.clientIdentity = [](ByteView hash) -> std::optional<ClientIdentity> {
        // The four-iterator form of std::equal also compares lengths, so an empty or shortened
        // hash finds no identity instead of matching a prefix.
        if (!std::equal(hash.begin(), hash.end(), kAliceHash.begin(), kAliceHash.end())) return std::nullopt;
        ClientIdentity id;
        id.certificate = pemCertificates(data("alice.pem")).at(0);
        id.privateKey = keyDer(data("alice.key"));
        return id;
    };
    e.tlsFragment = fragment;
    return e;
}

// Server checks are strict unless a test relaxes them: both the CA hash and the full server name
// are set. The inner method matters for the tunnelled methods, for example 4 for PAP in TTLS and 6
// for the token card in PEAP.
PeerCredentials credentials(int method, int inner = 3) {
    PeerCredentials c;
    c.method = method;
    c.identity = "alice";
    c.innerMethod = inner;
    c.tunnelUser = "alice";
    c.tunnelPassword = "alice-secret";
    c.caHash = kCaHash;
    c.serverName = "radius.corp.example";
    return c;
}

// last is the peer's reply that ended the conversation, kept even when it aborted, so that a test
// can look at the alert in it. rounds counts the exchanges completed before that.
struct Exchange {
    PeerReply last;
    int rounds = 0;
};

// Request, response, ... until either side has nothing more to say.
Exchange converse(EapPeerSession& peer, TlsEapServer& server, Bytes request) {
    Exchange r;
    // The limit stops a pair that would answer each other forever. At 200 rounds the identifier
    // stays below 255, so it doesn't wrap and each request has a new one.
    for (std::uint8_t id = 1; r.rounds < 200; ++id, ++r.rounds) {
        r.last = peer.process(id, request);
        // An aborting reply isn't passed to the server, even if it carries data. What the server
        // has seen at that point is what the peer showed before it refused.
        if (!r.last.data || r.last.abortStatus) break;
        auto next = server.respond(*r.last.data);
        if (!next) break;
        request = *next;
    }
    return r;
}

TEST(TlsMethod, EapTlsFragmentsBothWaysAndBothEndsDeriveTheRfcKeys) {
    // The CA certificate is sent along to lengthen the server's flight. The limits differ on
    // purpose, 300 bytes for the server and 200 for the peer, so each side has to reassemble
    // pieces of a size it doesn't use itself.
    TlsEapServer server(data("server.pem") + data("ca.pem"), data("server.key"), 300, true);
    auto c = credentials(CredentialsTypeTls);
    c.clientHash = kAliceHash;
    auto peer = kEapTlsPeer.start(c, env(200));
    const Exchange run = converse(*peer, server, server.start());
    ASSERT_TRUE(server.established());
    EXPECT_TRUE(server.sawClientCertificate());
    EXPECT_EQ(run.last.abortStatus, 0);
    // The certificates went in pieces both ways.
    EXPECT_GT(run.rounds, 10);
    EXPECT_LE(server.peerLargest(), 200u);
    ASSERT_GE(server.received().size(), 2u);
    // A flight of more than 1000 bytes came in although no message was over 200, so the pieces
    // must have been joined in order; the handshake would have failed otherwise.
    EXPECT_GT(server.received()[1].size(), 1000u);  // our certificate flight, put together again
    const Bytes msk = peer->msk();
    ASSERT_EQ(msk.size(), 64u);
    // The peer's key is compared with OpenSSL's exporter and then with the PRF worked out by hand.
    // The second check would catch a wrong label or seed order that the exporter route alone might
    // hide.
    EXPECT_EQ(msk, server.exportKey("client EAP encryption", 64));
    EXPECT_EQ(msk, server.prfKey("client EAP encryption", 64));
    // A failure status is set although nothing was aborted: it is a separate field from
    // abortStatus, which the check above found to be 0.
    EXPECT_EQ(run.last.failureStatus, AcStatus8021xTlsCertificateRejected);
}

TEST(TlsMethod, TtlsSendsPapThroughTheTunnelAndDerivesTtlsKeyingMaterial) {
    TlsEapServer server(data("server.pem"), data("server.key"), 1024, false);
    auto peer = kEapTtlsPeer.start(credentials(CredentialsTypeTtls, 4), env(1398));
    converse(*peer, server, server.start(1));  // version 1 offered, 0 spoken
    ASSERT_TRUE(server.established());
    // TTLS has its own label; the EAP-TLS label would give a key of the same length that the other
    // end doesn't share.
    EXPECT_EQ(peer->msk(), server.prfKey("ttls keying material", 64));
    auto avps = wire::ttls::parse(server.plain());
    ASSERT_TRUE(avps);
    auto* user = wire::ttls::find(*avps, wire::ttls::kUserName);
    auto* password = wire::ttls::find(*avps, wire::ttls::kUserPassword);
    ASSERT_TRUE(user && password);
    EXPECT_EQ(std::string(user->data.begin(), user->data.end()), "alice");
    // PAP in TTLS pads the password with zeros to a multiple of 16, which hides its exact length:
    // the 12 characters of alice-secret become 16 bytes.
    Bytes padded{'a', 'l', 'i', 'c', 'e', '-', 's', 'e', 'c', 'r', 'e', 't', 0, 0, 0, 0};
    EXPECT_EQ(Bytes(password->data.begin(), password->data.end()), padded);
}

// One authority serves the whole program. A new one for each call would have another key, and
// authorityHash() would no longer name the issuer of the certificates in the cases.
const TestAuthority& authority() {
    static const TestAuthority a;
    return a;
}

Bytes authorityHash() {
    return hex(authority().sha1Hex());
}

// A verdict of 0 means the server is accepted, and then alert, cause and names aren't looked at.
// An empty ca means any root from env() will do.
struct TrustCase {
    const char* name;
    std::string chain, key;
    Bytes ca;
    std::string serverName;
    int verdict;
    int alert = 0;  // the TLS alert our refusal sends
    ServerRefusal cause = ServerRefusal::kNone;
    std::string names;  // the certificate's names as the refusal shows them
};

// googletest finds this by argument lookup and prints the case name in failures; without it the
// output would be the raw bytes of the struct.
void PrintTo(const TrustCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerTrustRule : public ::testing::TestWithParam<TrustCase> {};

// The client's certificate is its credential here: a refused server never gets to see it.
TEST_P(ServerTrustRule, IsAppliedBeforeTheClientShowsAnything) {
    const TrustCase& t = GetParam();
    TlsEapServer server(t.chain, t.key, 1024, true);
    auto c = credentials(CredentialsTypeTls);
    c.clientHash = kAliceHash;
    c.caHash = t.ca;
    c.serverName = t.serverName;
    auto peer = kEapTlsPeer.start(c, env(1398));
    const Exchange run = converse(*peer, server, server.start());
    EXPECT_EQ(run.last.abortStatus, t.verdict);
    // Both follow from the same flight: the client's certificate travels with the messages that
    // finish the handshake, so a refusal before it leaves the server with neither.
    EXPECT_EQ(server.established(), t.verdict == 0);
    EXPECT_EQ(server.sawClientCertificate(), t.verdict == 0);
    if (t.verdict) {
        // Our last word is a fatal alert record, nothing else.
        ASSERT_TRUE(run.last.data);
        auto f = tf::parse(*run.last.data);
        ASSERT_TRUE(f);
        // Seven bytes are a 5-byte record header (type, two of version, two of length) and a
        // 2-byte alert. That puts the level at index 5 and the description at index 6. The size is
        // asserted before the indexing.
        ASSERT_GE(f->data.size(), 7u);
        EXPECT_EQ(f->data[0], 21);  // alert
        EXPECT_EQ(f->data.size(), 7u);
        EXPECT_EQ(f->data[5], 2);  // fatal
        EXPECT_EQ(f->data[6], t.alert);
        // The reason outlives the reply that carried the alert: it is asked of the session after
        // the conversation has ended.
        const ServerVerdict* v = peer->serverRefusal();
        ASSERT_TRUE(v);
        EXPECT_EQ(v->cause, t.cause);
        EXPECT_EQ(v->names, t.names);
    } else {
        EXPECT_FALSE(peer->serverRefusal());
    }
}

// TLS alert descriptions (RFC 5246 7.2).
constexpr int kBadCertificate = 42, kUnsupportedCertificate = 43, kCertificateExpired = 45, kUnknownCa = 48;

// A certificate of the case authority, checked against it by hash and for radius.corp.example.
TrustCase issued(const char* name, const TestAuthority::Issued& cert, int verdict, int alert = 0,
                 ServerRefusal cause = ServerRefusal::kNone, std::string names = "") {
    return TrustCase{name,    cert.chain, cert.key, authorityHash(), "radius.corp.example",
                     verdict, alert,      cause,    std::move(names)};
}

// Some rows sit on a boundary. "rp.example" ends "radius.corp.example" as text but starts inside
// the label "corp", so it is refused, while "corp.example" starts after a dot and passes.
// NotYetValid and Expired share a verdict but not an alert, since TLS has no alert for a
// certificate whose time hasn't come. The lambda turns each name into part of the test's name, so
// names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    All, ServerTrustRule,
    ::testing::Values(
        TrustCase{"RightCaAndName", data("server.pem"), data("server.key"), kCaHash, "radius.corp.example",
                  0},
        TrustCase{"DomainSuffix", data("server.pem"), data("server.key"), kCaHash, "corp.example", 0},
        TrustCase{"SuffixOnlyAtALabel", data("server.pem"), data("server.key"), kCaHash, "rp.example",
                  AcStatus8021xInvalidServerIdentity, kBadCertificate, ServerRefusal::kName,
                  "radius.corp.example"},
        TrustCase{"OtherName", data("server.pem"), data("server.key"), kCaHash, "radius.other.example",
                  AcStatus8021xInvalidServerIdentity, kBadCertificate, ServerRefusal::kName,
                  "radius.corp.example"},
        TrustCase{"NamedCaIsNotTheIssuer", data("server.pem"), data("server.key"), kAliceHash, "",
                  AcStatus8021xInvalidServerCertificate, kUnknownCa, ServerRefusal::kUntrusted,
                  "radius.corp.example"},
        TrustCase{"AnyTrustedRoot", data("server.pem"), data("server.key"), {}, "radius.corp.example", 0},
        TrustCase{"SelfSignedServer",
                  data("nocn.pem"),
                  data("nocn.key"),
                  {},
                  "radius.corp.example",
                  AcStatus8021xInvalidServerCertificate,
                  kUnknownCa,
                  ServerRefusal::kUntrusted,
                  ""},
        // No CA and no name: the program asked for no validation.
        TrustCase{"NoValidationAsked", data("nocn.pem"), data("nocn.key"), {}, "", 0},
        // RFC 6125: the DNS names when there are any; the common name only when there are none.
        issued("DnsNameMatches",
               authority().issue("radius.corp.example", "DNS:radius.corp.example", "serverAuth"), 0),
        issued("CommonNameWithoutDnsNames", authority().issue("radius.corp.example", "", "serverAuth"), 0),
        issued("CommonNameIgnoredBesideOtherDnsNames",
               authority().issue("radius.corp.example", "DNS:radius.evil.example,DNS:www.evil.example",
                                 "serverAuth"),
               AcStatus8021xInvalidServerIdentity, kBadCertificate, ServerRefusal::kName,
               "radius.evil.example, www.evil.example"),
        issued("CommonNameBesideAnEmailNameOnly",
               authority().issue("radius.corp.example", "email:ops@corp.example", "serverAuth"), 0),
        issued("WildcardDnsName", authority().issue("corp", "DNS:*.corp.example", "serverAuth"), 0),
        issued("PartialWildcardIsNoMatch", authority().issue("corp", "DNS:rad*.corp.example", "serverAuth"),
               AcStatus8021xInvalidServerIdentity, kBadCertificate, ServerRefusal::kName, "rad*.corp.example"),
        // A certificate for users or machines of the same CA cannot pose as the server.
        issued("ClientAuthOnly",
               authority().issue("radius.corp.example", "DNS:radius.corp.example", "clientAuth"),
               AcStatus8021xInvalidServerCertificate, kUnsupportedCertificate, ServerRefusal::kUsage,
               "radius.corp.example"),
        issued("ServerAndClientAuth",
               authority().issue("radius.corp.example", "DNS:radius.corp.example", "serverAuth,clientAuth"),
               0),
        issued("NoExtendedKeyUsage", authority().issue("radius.corp.example", "DNS:radius.corp.example", ""),
               0),
        issued("Expired",
               authority().issue("radius.corp.example", "DNS:radius.corp.example", "serverAuth", -30, -1),
               AcStatus8021xInvalidServerCertificate, kCertificateExpired, ServerRefusal::kExpired,
               "radius.corp.example"),
        issued("NotYetValid",
               authority().issue("radius.corp.example", "DNS:radius.corp.example", "serverAuth", 2, 30),
               AcStatus8021xInvalidServerCertificate, kBadCertificate, ServerRefusal::kNotYetValid,
               "radius.corp.example"),
        // Text from the server is shown only as printable ASCII.
        issued("NamesShownAsPrintableText", authority().issue("x", "DNS:radius\x1b[2J.example", "serverAuth"),
               AcStatus8021xInvalidServerIdentity, kBadCertificate, ServerRefusal::kName,
               "radius?[2J.example")),
    [](const auto& i) { return std::string(i.param.name); });

TEST(TlsMethod, ClientCertificateWithoutItsKeyStopsBeforeTheHandshake) {
    auto c = credentials(CredentialsTypeTls);
    c.clientHash = hex("4c828f50898d4bce62ea945669031a71a68f6743");  // not in the store
    auto peer = kEapTlsPeer.start(c, env(1398));
    // No server is needed, because the refusal comes with the very first request: no data means
    // that not even a ClientHello went out.
    const PeerReply r = peer->process(1, Bytes{tf::kStart});
    EXPECT_FALSE(r.data);
    EXPECT_EQ(r.abortStatus, AcStatus8021xTlsCertificateRejected);
}

TEST(TlsMethod, PeapTokenCardAsksForTheOneTimePasswordAndSendsItThroughTheTunnel) {
    TlsEapServer server(data("server.pem"), data("server.key"), 1024, false);
    auto c = credentials(CredentialsTypePeap, 6);
    c.tunnelUser = "carol";
    c.tunnelPassword.clear();  // soft token: nothing stored
    auto peer = kEapPeapPeer.start(c, env(1398));
    // This covers the handshake alone. It ends when the server has nothing to add, and from there
    // the test plays the inner method by hand with identifiers from 50 up.
    converse(*peer, server, server.start());
    ASSERT_TRUE(server.established());
    // Inner identity, header left off as PEAP version 0 does.
    PeerReply r = peer->process(50, server.send(Bytes{kEapIdentity}));
    ASSERT_TRUE(r.data);
    // nullopt is the good outcome here: the server decrypted the message into plain_ and has
    // nothing of its own to send.
    ASSERT_FALSE(server.respond(*r.data));
    // The literal is split because a hex escape takes as many digits as follow: in "\x01carol" the
    // c and a would be read as part of the number. The same goes for "\x06" before 482913.
    EXPECT_EQ(std::string(server.plain().begin(), server.plain().end()), std::string("\x01" "carol"));
    const std::string prompt = "\x06" "Password: ";
    const Bytes gtc = server.send(Bytes(prompt.begin(), prompt.end()));
    r = peer->process(51, gtc);
    EXPECT_FALSE(r.data);
    EXPECT_EQ(r.needCredentials, CredentialsTypePeapGtcPassword);
    // The program answers; the same request comes again.
    c.tunnelPassword = "482913";
    peer->setCredentials(c);
    // The same encrypted bytes are used again. A TLS record can be decrypted just once, as its
    // sequence number moves on, so the peer must have kept the opened request while it waited for
    // the password.
    r = peer->process(51, gtc);
    ASSERT_TRUE(r.data);
    ASSERT_FALSE(server.respond(*r.data));
    EXPECT_EQ(std::string(server.plain().begin(), server.plain().end()), std::string("\x01" "carol" "\x06" "482913"));
    // The result arrives whole, as an extensions packet, and is echoed.
    const Bytes success{kEapRequest, 52, 0, 11, kEapTlv, 0x80, 0x03, 0, 2, 0, 1};
    // The packet has the full header that the earlier inner messages left off: code, identifier
    // 52, length 11, type. Then come the TLV type 0x8003, which is type 3 with the mandatory bit,
    // its length 2 and the value 1 for success.
    r = peer->process(52, server.send(success));
    ASSERT_TRUE(r.data);
    ASSERT_FALSE(server.respond(*r.data));
    const std::string echoed(server.plain().end() - 11, server.plain().end());
    // The explicit length of 11 is needed because the text contains zero bytes; without it the
    // string would end after two. 0x34 is the identifier 52 again, and the leading 2 marks a
    // response.
    EXPECT_EQ(echoed, std::string("\x02\x34\x00\x0b\x21\x80\x03\x00\x02\x00\x01", 11));
    // PEAP version 0 derives its key with the EAP-TLS label, unlike TTLS.
    EXPECT_EQ(peer->msk(), server.prfKey("client EAP encryption", 64));
}

TEST(TlsMethod, EapTls13DerivesRfc9190KeysAndWaitsForTheCommitmentMessage) {
    TlsEapServer server(data("server.pem") + data("ca.pem"), data("server.key"), 1024, true, TLS1_3_VERSION);
    auto c = credentials(CredentialsTypeTls);
    c.clientHash = kAliceHash;
    auto peer = kEapTlsPeer.start(c, env(1398));
    converse(*peer, server, server.start());
    ASSERT_TRUE(server.established());
    ASSERT_EQ(server.version(), TLS1_3_VERSION);
    ASSERT_TRUE(peer->tlsInfo());
    EXPECT_EQ(peer->tlsInfo()->version, "TLSv1.3");
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // prefix that TLS 1.3 suites have in OpenSSL.
    EXPECT_EQ(peer->tlsInfo()->cipher.rfind("TLS_AES_", 0), 0u) << peer->tlsInfo()->cipher;
    // The exporter is asked for 128 bytes because the length enters the derivation: asking for 64
    // wouldn't give the first half of this. The first 64 bytes are the MSK, the others the EMSK.
    const Bytes material = server.exportKey("EXPORTER_EAP_TLS_Key_Material", kEapTls, 128);
    EXPECT_EQ(peer->msk(), Bytes(material.begin(), material.begin() + 64));
    // An EAP-Success before the server committed does not end the method well.
    EXPECT_FALSE(peer->successAllowed());
    // The commitment message is a single zero byte of application data. The peer answers with an
    // empty message, and from then on it accepts an EAP-Success.
    const PeerReply r = peer->process(60, server.send(Bytes{0}));
    ASSERT_TRUE(r.data);
    EXPECT_EQ(*r.data, tf::ack(0));
    EXPECT_TRUE(peer->successAllowed());
}

// inner is 0 for EAP-TLS, which has no method inside its tunnel. version is the highest the server
// allows, and so the one that gets negotiated.
struct ResumeCase {
    const char* name;
    const EapPeerMethod* method;
    int credentials;
    int inner;
    int version;
};

void PrintTo(const ResumeCase& c, std::ostream* os) {
    *os << c.name;
}

class TlsResumption : public ::testing::TestWithParam<ResumeCase> {};

// The first session ends (its tunnel freed, as the next authentication frees it); the second
// offers it to a server with the same cache and skips the inner method.
TEST_P(TlsResumption, TheKeptSessionIsResumedWithoutTheInnerMethod) {
    const ResumeCase& k = GetParam();
    const bool eapTls = k.credentials == CredentialsTypeTls;
    auto c = credentials(k.credentials, k.inner);
    if (eapTls) c.clientHash = kAliceHash;
    TlsEapServer first(data("server.pem") + data("ca.pem"), data("server.key"), 1024, eapTls, k.version);
    auto peer = k.method->start(c, env(1398));
    converse(*peer, first, first.start());
    ASSERT_TRUE(first.established());
    const std::size_t fullRecords = first.received().size();
    ASSERT_TRUE(peer->tlsInfo());
    EXPECT_FALSE(peer->tlsInfo()->resumed);
    // Taken after the conversation and not right after the handshake, because TLS 1.3 servers send
    // their tickets once the handshake is done. The reference must stay usable when the peer is
    // reset below.
    TlsSessionRef kept = peer->tlsSession();
    ASSERT_TRUE(kept);
    peer.reset();

    // The first server's context brings its session cache and ticket keys along; with a context of
    // its own the second server couldn't open the session and would fall back to a full handshake.
    TlsEapServer second(data("server.pem"), data("server.key"), 1024, eapTls, k.version, first.context());
    PeerEnv e = env(1398);
    e.resume = kept;
    peer = k.method->start(c, e);
    converse(*peer, second, second.start());
    ASSERT_TRUE(second.established());
    EXPECT_TRUE(second.resumed());
    ASSERT_TRUE(peer->tlsInfo());
    EXPECT_TRUE(peer->tlsInfo()->resumed);
    // Equal counts are allowed, because resuming doesn't save a client flight in every version.
    EXPECT_LE(second.received().size(), fullRecords);
    EXPECT_TRUE(second.plain().empty());  // TTLS sent no attributes: the inner method is skipped
    const Bytes msk = peer->msk();
    ASSERT_EQ(msk.size(), 64u);
    if (k.version == TLS1_3_VERSION) {
        // Resuming must still give new keys, so they are compared with the second server's. TTLS
        // and PEAP use the EAP-TLS label here too, told apart by their type as context.
        const Bytes material = second.exportKey("EXPORTER_EAP_TLS_Key_Material", k.method->type, 128);
        EXPECT_EQ(msk, Bytes(material.begin(), material.begin() + 64));
    } else {
        // A resumed TLS 1.2 session keeps its master secret, and the new randoms in the seed are
        // what make this key differ from the first session's.
        EXPECT_EQ(msk, second.prfKey(k.credentials == CredentialsTypeTtls ? "ttls keying material"
                                                                           : "client EAP encryption",
                                     64));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, TlsResumption,
    ::testing::Values(ResumeCase{"EapTls12", &kEapTlsPeer, CredentialsTypeTls, 0, TLS1_2_VERSION},
                      ResumeCase{"EapTls13", &kEapTlsPeer, CredentialsTypeTls, 0, TLS1_3_VERSION},
                      ResumeCase{"Ttls12", &kEapTtlsPeer, CredentialsTypeTtls, 4, TLS1_2_VERSION},
                      ResumeCase{"Ttls13", &kEapTtlsPeer, CredentialsTypeTtls, 4, TLS1_3_VERSION},
                      ResumeCase{"Peap13", &kEapPeapPeer, CredentialsTypePeap, 3, TLS1_3_VERSION}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(MsChapV2, MatchesTheExampleOfRfc2759) {
    const Bytes auth = hex("5b5d7c7d7b3f2f3e3c2c602132262628");
    const Bytes peer = hex("21402324255e262a28295f2b3a337c7e");
    // The order of the two challenges changes from call to call: this one and the authenticator
    // response take the peer's first, the NT response takes the authenticator's first. Both have
    // the same type and length, so a swap compiles and shows up only as a wrong result.
    const auto hash = msChapV2ChallengeHash(peer, auth, "User");
    EXPECT_EQ(Bytes(hash.begin(), hash.end()), hex("d02e4386bce91226"));
    const auto nt = msChapV2NtResponse(auth, peer, "User", "clientPass");
    EXPECT_EQ(Bytes(nt.begin(), nt.end()), hex("82309ecd8d708b5ea08faa3981cd83544233114a3d85d6df"));
    EXPECT_EQ(msChapV2AuthenticatorResponse("clientPass", nt, peer, auth, "User"),
              "S=407A5589115FD0D6209F510FE9C04566932CDA56");
    // The challenge hash covers the user name without its domain, so the part up to the backslash
    // has to go before the name is hashed.
    EXPECT_EQ(msChapUserName("CORP\\User"), "User");
}

}  // namespace
}  // namespace zentrel::test
