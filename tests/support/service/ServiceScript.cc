/*
 * Implements the text parsers for quelt_testnet's command line. A server spec is split on commas,
 * each string field takes an optional S: or z: prefix and is then unescaped, and each number must
 * fit in 16 bits. Answers are matched by their exact name or by the reply: and raw: prefixes,
 * whose bytes come from parseHex.
 */
#include "tests/support/service/ServiceScript.h"

#include <cstdio>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace testnet {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string> splitCommas(const std::string& text) {
  // Starting with one empty field means "" yields one field and "a,,b" yields three, so the
  // caller's count check sees empty fields too.
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

std::uint16_t parseU16(const std::string& text, const std::string& whole) {
  std::size_t used = 0;
  unsigned long value = 0;
  // Text that stoul cannot read at all is reported with the same message as a number out of range.
  try {
    value = std::stoul(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || value > 0xFFFF) {
    throw std::invalid_argument("not a 16-bit number in " + whole + ": " + text);
  }
  return static_cast<std::uint16_t>(value);
}

std::pair<std::string, StringForm> parseString(const std::string& field) {
  // rfind at position 0 tests for the prefix; a field without one is a plain string, so "S:x" and
  // "x" give the same result.
  if (field.rfind("z:", 0) == 0) return {unescape(field.substr(2)), StringForm::kCompressed};
  if (field.rfind("S:", 0) == 0) return {unescape(field.substr(2)), StringForm::kPlain};
  return {unescape(field), StringForm::kPlain};
}

}  // namespace

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
               hexDigit(text[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3])));
      i += 3;
    } else {
      throw std::invalid_argument("bad escape in " + text);
    }
  }
  return out;
}

Bytes parseHex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    // Blanks may fall anywhere, even between the two digits of a byte: "51 4c" and "5 14c" both
    // give 0x51 0x4c.
    if (c == ' ') continue;
    const int digit = hexDigit(c);
    if (digit < 0) throw std::invalid_argument("not hex: " + text);
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<unsigned char>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits: " + text);
  return out;
}

std::string hexText(const Bytes& bytes) {
  std::string out;
  char byte[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Four bytes hold a blank, two digits and the terminator.
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", bytes[i]);
    out += byte;
  }
  return out;
}

ServerSpec parseServer(const std::string& text) {
  const std::vector<std::string> fields = splitCommas(text);
  if (fields.size() != 3 && fields.size() != 4) {
    throw std::invalid_argument("server is first,host,port[,further]: " + text);
  }
  ServerSpec server;
  std::tie(server.first, server.firstForm) = parseString(fields[0]);
  std::tie(server.host, server.hostForm) = parseString(fields[1]);
  server.port = parseU16(fields[2], text);
  if (fields.size() == 4) server.further = parseU16(fields[3], text);
  return server;
}

UdpAttempt parseAttempt(const std::string& text) {
  static const std::pair<const char*, UdpAnswer> kPlainAnswers[] = {
      {"reply", UdpAnswer::kReply},          {"wrong-tag0", UdpAnswer::kWrongTag0},
      {"wrong-tag1", UdpAnswer::kWrongTag1}, {"other-port", UdpAnswer::kOtherPort},
      {"bad-length", UdpAnswer::kBadLength}, {"oversize", UdpAnswer::kOversize},
      {"short", UdpAnswer::kShort},          {"silent", UdpAnswer::kSilent},
  };
  // Exact names are tried first, so "reply" carries no extra bytes, while "reply:0102" appends
  // 0x01 0x02 after the reply.
  for (const auto& [name, answer] : kPlainAnswers) {
    if (text == name) return UdpAttempt{answer, {}};
  }
  if (text.rfind("reply:", 0) == 0) return UdpAttempt{UdpAnswer::kReply, parseHex(text.substr(6))};
  if (text.rfind("raw:", 0) == 0) return UdpAttempt{UdpAnswer::kRaw, parseHex(text.substr(4))};
  throw std::invalid_argument("unknown answer: " + text);
}

}  // namespace testnet
