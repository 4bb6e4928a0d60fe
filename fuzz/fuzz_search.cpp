// Fuzz target for SUCHEN expressions: the input is one expression (line
// ends and end-of-file marks taken out, so that it stays one value). It is
// loaded as the condition of a pattern whose only action adds a board and
// then evaluated against every message of a small fixed buffer. Loading
// may stop the run; evaluating must finish.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace {

std::string Message(const std::string& extra, const std::string& body, const std::string& mid) {
  return "EMP: /a/b\r\nEMP: user@host\r\nABS: hans@host (Hans Muster)\r\nBET: Re: Gewinn\r\n"
         "EDA: 19970325140500W+1\r\nROT: a!b!c\r\nMID: " +
         mid + "\r\n" + extra + "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string& Buffer() {
  static const std::string buffer =
      Message("", "Hallo\r\n> zitat\r\n> noch eins\r\nmalloc und free\r\n-- \r\nsig\r\n", "1@h") +
      Message("KOP: /c\r\nX-Spam-Flag: YES\r\n", std::string(3000, 'a') + "\r\nb\r\n", "2@h") +
      Message("TYP: BIN\r\n", std::string("\0\1\2\3binaer", 10), "3@h");
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string expression;
  for (size_t i = 0; i < size && expression.size() < 400; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c != '\r' && c != '\n' && c != '\x1a' && c != '\0') expression += c;
  }
  auto context = fuzz_support::NewContext();
  StrArray files;
  files.Add(fuzz_support::WriteFile("suchen.mus",
                                    "SUCHEN=" + expression + "\r\nBRETT=/treffer\r\nend\r\n"));
  if (!fuzz_support::Load(*context, files)) return 0;
  if (!fuzz_support::Process(*context, Buffer())) std::abort();
  return 0;
}
