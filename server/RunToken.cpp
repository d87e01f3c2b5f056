/*
 * Makes, checks and hashes the secrets that admit rows. Run tokens are random bytes from getrandom
 * written as hex, and their SHA-256, also in hex, is what is kept of them. SameSecret compares two
 * strings through their digests with OpenSSL's constant-time CRYPTO_memcmp.
 */
#include "RunToken.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

std::string Hex(const unsigned char* Bytes, size_t Size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(Size * 2);
    for (size_t i = 0; i < Size; ++i) {
        // High nibble first, so the byte 0xa5 gives "a5".
        text += digits[Bytes[i] >> 4];
        text += digits[Bytes[i] & 15];
    }
    return text;
}

}  // namespace

std::string NewRunToken() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked, or fail with EINTR, so the loop keeps asking
    // until all 16 bytes are filled; the token is then 32 hex digits.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    return Hex(bytes, sizeof bytes);
}

bool LooksLikeRunToken(std::string_view Text) {
    if (Text.size() != 32) return false;
    for (const char c : Text) {
        // Only lower-case hex is accepted, the same digits that Hex writes.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string TokenHash(std::string_view Token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(Token.data()), Token.size(), digest);
    return Hex(digest, sizeof digest);
}

bool SameSecret(std::string_view Given, std::string_view Expected) {
    // Equal-length digests: the time says nothing about where the two differ, nor about length.
    unsigned char given[SHA256_DIGEST_LENGTH];
    unsigned char expected[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(Given.data()), Given.size(), given);
    SHA256(reinterpret_cast<const unsigned char*>(Expected.data()), Expected.size(), expected);
    return CRYPTO_memcmp(given, expected, sizeof given) == 0;
}
