// The tokens that admit rows: a run's, issued with the page's run, and the operator's export
// token. Only their hashes are kept, and they are compared in constant time.
#pragma once

#include <string>
#include <string_view>

// 128 bits from the kernel's random source as 32 lower-case hex digits. Throws std::runtime_error
// when the kernel gives none.
std::string NewRunToken();

// Whether Text has the form of a run token, so that nothing else reaches the database.
bool LooksLikeRunToken(std::string_view Text);

// SHA-256 of Token as 64 lower-case hex digits: what the database keeps of a run's token.
std::string TokenHash(std::string_view Token);

// Whether Given is Expected, in a time that depends on neither.
bool SameSecret(std::string_view Given, std::string_view Expected);
