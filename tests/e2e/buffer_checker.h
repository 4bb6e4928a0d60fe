// A reader of finished ZConnect buffers for the end-to-end cases: every
// message must have a header of "KEY: value" lines ended by CR LF, exactly
// one LEN line, an empty line, and a body of exactly LEN bytes, and the
// buffer must end right after the last body. Cases run it over every
// buffer a run leaves, on top of the byte comparison, so that a rewrite
// that miscounts LEN or lets bytes of one message run into the next is
// named as such.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

struct ParsedMessage {
  std::vector<std::string> header;  // the lines, without CR LF
  std::string body;

  // The values of every line of key (compared ignoring case).
  std::vector<std::string> Values(std::string_view key) const {
    std::vector<std::string> values;
    for (const std::string& line : header) {
      if (line.size() <= key.size() || line[key.size()] != ':') continue;
      bool same = true;
      for (size_t i = 0; i < key.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(line[i])) ==
               std::tolower(static_cast<unsigned char>(key[i]));
      }
      if (!same) continue;
      std::string_view value = std::string_view(line).substr(key.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      values.emplace_back(value);
    }
    return values;
  }
};

// Splits buffer into its messages; every fault is a test failure naming the
// message and the offset.
inline std::vector<ParsedMessage> ParseZconnectBuffer(std::string_view buffer,
                                                      const std::string& what = "buffer") {
  std::vector<ParsedMessage> messages;
  size_t at = 0;
  while (at < buffer.size()) {
    ParsedMessage message;
    size_t number = messages.size() + 1;
    for (;;) {
      size_t end = buffer.find("\r\n", at);
      if (end == std::string_view::npos) {
        ADD_FAILURE() << what << ": message " << number << " has an unterminated header line at "
                      << at;
        return messages;
      }
      std::string_view line = buffer.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      if (line.find('\n') != std::string_view::npos) {
        ADD_FAILURE() << what << ": message " << number << " has a bare LF in header line '"
                      << std::string(line) << "'";
      }
      message.header.emplace_back(line);
    }
    std::vector<std::string> lens = message.Values("LEN");
    if (lens.size() != 1) {
      ADD_FAILURE() << what << ": message " << number << " has " << lens.size() << " LEN lines";
      return messages;
    }
    size_t length = 0;
    for (char c : lens[0]) {
      if (c < '0' || c > '9') {
        ADD_FAILURE() << what << ": message " << number << " has LEN '" << lens[0] << "'";
        return messages;
      }
      length = length * 10 + static_cast<size_t>(c - '0');
    }
    if (at + length > buffer.size()) {
      ADD_FAILURE() << what << ": message " << number << " claims LEN " << length << " but only "
                    << buffer.size() - at << " bytes follow";
      return messages;
    }
    message.body.assign(buffer.substr(at, length));
    at += length;
    for (const char* key : {"ABS", "BET", "EDA", "ROT", "MID"}) {
      if (message.Values(key).empty()) {
        ADD_FAILURE() << what << ": message " << number << " has no " << key << " line";
      }
    }
    if (message.Values("EMP").empty() && message.Values("KOP").empty()) {
      ADD_FAILURE() << what << ": message " << number << " has no recipient";
    }
    messages.push_back(std::move(message));
  }
  return messages;
}
