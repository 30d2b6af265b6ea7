/*
 * Runs an OpenSSL client session with no socket: records pass through two memory BIOs that the
 * caller fills and empties. start() builds the context and takes the first handshake step, which
 * leaves the hello for drain(); after that the caller alternates feed() and drain(). step() does
 * the work behind both start() and feed(): it advances the handshake, then decrypts what has
 * arrived into received_ for read() to hand over. OpenSSL calls back with the object's own
 * address, so the object has to stay where it is while the session lives. Once failed_ is set it
 * stays set and stops feed() and write(), while drain() still gives out what is pending, such as
 * an alert.
 */
#include "aegis/TlsTunnel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "aegis/OpenSslDer.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {

// Owns one reference to the OpenSSL session and gives it back on destruction. Copying is deleted
// because two owners would release the same reference twice.
struct TlsSession {
    explicit TlsSession(SSL_SESSION* s) : session(s) {}
    ~TlsSession() { SSL_SESSION_free(session); }
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;
    SSL_SESSION* session;
};

struct TlsTunnel::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* in = nullptr;   // server -> us; owned by ssl
    BIO* out = nullptr;  // us -> server; owned by ssl
    TlsSessionRef latest;  // the last resumable session the server gave
    bool ended = false;    // the handshake finished and nothing failed
    ~Impl() {
        // OpenSSL takes a session freed without a shutdown for a broken one and marks it not
        // resumable; EAP ends the session, not TLS, so a good one is closed quietly.
        if (ssl && ended) SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
};

TlsTunnel::TlsTunnel() : impl_(std::make_unique<Impl>()) {}

TlsTunnel::~TlsTunnel() {
    // The flags live outside Impl, whose destructor runs only after this body, so the outcome has
    // to be handed over here for the quiet shutdown to see it.
    impl_->ended = established_ && !failed_;
    crypto::wipe(received_);
}

// Takes the place of OpenSSL's own chain verification, so the return value is the whole decision:
// 1 lets the handshake go on, 0 ends it.
int TlsTunnel::verifyCallback(void* storeCtx, void* self) {
    auto* t = static_cast<TlsTunnel*>(self);
    auto* sctx = static_cast<X509_STORE_CTX*>(storeCtx);
    if (!t->check_) return 1;
    std::vector<Bytes> chain;
    X509* leaf = X509_STORE_CTX_get0_cert(sctx);
    if (leaf) chain.push_back(certificateDer(leaf));
    STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(sctx);
    // The list the server sent normally holds the leaf too. It is skipped by pointer and by
    // content, so it appears once and in front: a server that sends leaf and intermediate gives a
    // chain of two, leaf first.
    for (int i = 0; sent && i < sk_X509_num(sent); ++i) {
        X509* x = sk_X509_value(sent, i);
        if (x != leaf && X509_cmp(x, leaf) != 0) chain.push_back(certificateDer(x));
    }
    t->refusal_ = checkServer(*t->check_, chain);
    t->verdict_ = t->refusal_.status;
    if (t->verdict_ == 0) return 1;
    // TLS sends the alert of this error, so the server's log names the cause.
    X509_STORE_CTX_set_error(sctx, t->refusal_.x509Error);
    return 0;
}

// The return value settles ownership: 1 keeps the reference, which TlsSession then releases, and 0
// leaves it with OpenSSL. A server may send several tickets; each resumable one replaces the one
// before.
int TlsTunnel::newSessionCallback(void* ssl, void* session) {
    auto* t = static_cast<TlsTunnel*>(SSL_get_app_data(static_cast<SSL*>(ssl)));
    auto* s = static_cast<SSL_SESSION*>(session);
    if (!t || !SSL_SESSION_is_resumable(s)) return 0;
    t->impl_->latest = std::make_shared<const TlsSession>(s);
    return 1;  // ours now
}

bool TlsTunnel::start(const TlsTunnelConfig& config) {
    check_ = config.check;
    Impl& m = *impl_;
    m.ctx = SSL_CTX_new(TLS_client_method());
    if (!m.ctx) return false;
    SSL_CTX_set_min_proto_version(m.ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(m.ctx, TLS1_3_VERSION);
    SSL_CTX_set_options(m.ctx, SSL_OP_NO_RENEGOTIATION);
    // Sessions (TLS 1.2 ids or tickets, TLS 1.3 tickets) come to us, not to an OpenSSL cache.
    SSL_CTX_set_session_cache_mode(m.ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(m.ctx, [](SSL* ssl, SSL_SESSION* s) { return newSessionCallback(ssl, s); });
    SSL_CTX_set_verify(m.ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(
        m.ctx, [](X509_STORE_CTX* c, void* arg) { return verifyCallback(c, arg); }, this);
    m.ssl = SSL_new(m.ctx);
    m.in = BIO_new(BIO_s_mem());
    m.out = BIO_new(BIO_s_mem());
    // Until SSL_set_bio() the BIOs have no owner but this function, so a failure frees them here.
    // Clearing the pointers lets drain() see that there is no output; ssl and ctx are left to
    // Impl's destructor.
    if (!m.ssl || !m.in || !m.out) {
        BIO_free(m.in);
        BIO_free(m.out);
        m.in = m.out = nullptr;
        return false;
    }
    // An empty input BIO has to read as "try again". Read as end of file, it would make step()
    // mark the session failed whenever it waits for the server.
    BIO_set_mem_eof_return(m.in, -1);
    SSL_set_bio(m.ssl, m.in, m.out);
    // Needed before the first step, because newSessionCallback() finds this object through it.
    SSL_set_app_data(m.ssl, this);
    // A session OpenSSL will not take is no failure: the handshake simply runs in full.
    if (config.resume && SSL_set_session(m.ssl, config.resume->session) != 1) ERR_clear_error();
    if (const ClientIdentity* id = config.client) {
        // The d2i functions move p past what they parsed, so it is set anew for each buffer.
        const unsigned char* p = id->certificate.data();
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(id->certificate.size()));
        p = id->privateKey.data();
        EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(id->privateKey.size()));
        // The last test catches a key that parses but does not belong to the certificate.
        bool ok = cert && key && SSL_use_certificate(m.ssl, cert) == 1 && SSL_use_PrivateKey(m.ssl, key) == 1 &&
                  SSL_check_private_key(m.ssl) == 1;
        for (const Bytes& c : id->chain) {
            p = c.data();
            X509* x = d2i_X509(nullptr, &p, static_cast<long>(c.size()));
            // OpenSSL takes its own references to the certificates and the key, so the local ones
            // are released on success and failure alike.
            ok = ok && x && SSL_add1_chain_cert(m.ssl, x) == 1;
            X509_free(x);
        }
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok) {
            ERR_clear_error();
            return false;
        }
    }
    SSL_set_connect_state(m.ssl);
    // With no input yet, this writes the hello and stops wanting to read, which does not count as
    // failure.
    step();
    return !failed_;
}

void TlsTunnel::step() {
    Impl& m = *impl_;
    if (failed_) return;
    if (!established_) {
        const int r = SSL_do_handshake(m.ssl);
        if (r == 1) {
            established_ = true;
        } else {
            const int e = SSL_get_error(m.ssl, r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) failed_ = true;
        }
    }
    // Not an else: the records that finish the handshake may be followed by application data in
    // the same feed(). Under TLS 1.3 it is also this reading that processes the server's tickets.
    if (established_) {
        std::uint8_t buf[4096];
        for (;;) {
            // Reads until OpenSSL wants more input. A record with 5000 bytes of plaintext takes
            // two rounds, 4096 and then 904.
            const int n = SSL_read(m.ssl, buf, sizeof buf);
            if (n > 0) {
                received_.insert(received_.end(), buf, buf + n);
                continue;
            }
            const int e = SSL_get_error(m.ssl, n);
            // A close from the server is neither of the two wants, so it ends the session as
            // failed as well.
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) failed_ = true;
            break;
        }
        crypto::wipe(std::span(buf, sizeof buf));
    }
    // SSL_get_error() also looks at the thread's error queue, so an entry left behind could make a
    // later, harmless result look fatal.
    ERR_clear_error();
}

bool TlsTunnel::feed(ByteView records) {
    if (failed_) return false;
    // Empty input skips the write, which would return 0 and be taken for a failure, and still
    // takes a step.
    if (!records.empty() && BIO_write(impl_->in, records.data(), static_cast<int>(records.size())) <= 0) {
        failed_ = true;
        return false;
    }
    step();
    return !failed_;
}

Bytes TlsTunnel::drain() {
    Bytes out;
    if (!impl_->out) return out;
    char* data = nullptr;
    const long n = BIO_get_mem_data(impl_->out, &data);
    // Copied before the reset, since data points into the BIO's own buffer.
    if (n > 0) out.assign(data, data + n);
    (void)BIO_reset(impl_->out);
    return out;
}

bool TlsTunnel::write(ByteView plain) {
    if (!established_ || failed_) return false;
    if (plain.empty()) return true;
    const int n = SSL_write(impl_->ssl, plain.data(), static_cast<int>(plain.size()));
    ERR_clear_error();
    // The memory BIO takes whatever it is given, so a count short of the whole text means an
    // error, not a reason to retry.
    if (n != static_cast<int>(plain.size())) failed_ = true;
    return !failed_;
}

Bytes TlsTunnel::read() {
    Bytes out = std::move(received_);
    // A moved-from vector has no promised content; clearing it makes sure the next read() starts
    // empty.
    received_.clear();
    return out;
}

Bytes TlsTunnel::exportKey(std::string_view label, std::size_t length) const {
    Bytes out(length);
    if (!established_ ||
        SSL_export_keying_material(impl_->ssl, out.data(), out.size(), label.data(), label.size(), nullptr, 0, 0) != 1)
        out.clear();
    return out;
}

Bytes TlsTunnel::exportKey(std::string_view label, ByteView context, std::size_t length) const {
    Bytes out(length);
    // The final 1 marks the context as present even when it is empty. Under TLS 1.2 that gives
    // other bytes than the overload without a context.
    if (!established_ || SSL_export_keying_material(impl_->ssl, out.data(), out.size(), label.data(), label.size(),
                                                    context.data(), context.size(), 1) != 1)
        out.clear();
    return out;
}

bool TlsTunnel::tls13() const {
    return established_ && SSL_version(impl_->ssl) >= TLS1_3_VERSION;
}

bool TlsTunnel::resumed() const {
    return established_ && SSL_session_reused(impl_->ssl) == 1;
}

TlsSessionInfo TlsTunnel::info() const {
    TlsSessionInfo i;
    if (!established_) return i;
    i.version = SSL_get_version(impl_->ssl);
    if (const SSL_CIPHER* c = SSL_get_current_cipher(impl_->ssl))
        if (const char* name = SSL_CIPHER_standard_name(c)) i.cipher = name;
    i.resumed = resumed();
    return i;
}

TlsSessionRef TlsTunnel::session() const {
    // Under TLS 1.3 this can still be null just after the handshake, until a ticket has been read.
    return established_ ? impl_->latest : nullptr;
}

}  // namespace zentrel::aegis
