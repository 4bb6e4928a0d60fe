// Writes a ZConnect buffer of realistic messages for the pass-through
// benchmark: mixed header sets, bodies of 0.5 to 50 KB with quoted lines and
// signatures, and a few binary messages. The same seed gives the same
// buffer.
//
//   make_buffer OUTPUT MEGABYTES [SEED]
//   make_buffer OUTPUT MEGABYTES --repeat SOURCE   (SOURCE repeated to size)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kBoards = {
    "/COMP/LANG/C",      "/COMP/OS/LINUX/MISC", "/DE/REC/FAHRRAD", "/Z-NETZ/ALT/ALLGEMEIN",
    "/LIST/debian-user", "/T-NETZ/PROGRAMMIEREN", "/DE/ETC/SPRACHE/DEUTSCH", "/BIONIC/TALK"};
// An address, then optionally a space and the name in parentheses; MakeMessage cuts at the first
// space, so an address must not contain one. Literals are split after a hex escape where the next
// letter would count as a hex digit, as in "\x84" "cker".
const std::vector<std::string> kPeople = {
    "hans.mueller@example.de (Hans M\x81ller)", "e.schmidt@example.org (Erika Schmidt)",
    "bofh@example.net", "petra@box.example.de (Petra B\x84" "cker)", "root@mail.example.com (Admin)"};
// The empty entry yields a BET line with no text after the colon and space.
const std::vector<std::string> kSubjects = {
    "Frage zu malloc()", "Re: Kettenschaltung rostet", "AW: Treffen am Samstag",
    "Re: Re: Welcher Editor?", "Neue Version verf\x81gbar", "", "Re^2: Stra\xE1" "enbahn",
    "Angebot: gebrauchte Festplatten"};
const std::vector<std::string> kWords = {
    "der", "die", "das", "und", "nicht", "mit", "Puffer", "Nachricht", "Compiler", "Fehler",
    "funktioniert", "eigentlich", "\x81" "ber", "sch\x94n", "gr\x94\xE1" "er", "Zeile",
    "Programm", "Rechner", "vielleicht", "immer", "Speicher", "Datei", "heute", "morgen"};

std::string Line(std::mt19937& rng, size_t words) {
  std::string line;
  for (size_t i = 0; i < words; ++i) {
    if (i) line += ' ';
    line += kWords[rng() % kWords.size()];
  }
  return line;
}

// Days stop at 28, so that each date exists in every month. The text is 17 characters long: 4 for
// the year, 10 for the five pairs, 3 for the zone.
std::string Stamp(std::mt19937& rng) {
  char text[32];
  std::snprintf(text, sizeof text, "2026%02u%02u%02u%02u%02uW+1", unsigned(rng() % 12 + 1),
                unsigned(rng() % 28 + 1), unsigned(rng() % 24), unsigned(rng() % 60),
                unsigned(rng() % 60));
  return text;
}

std::string TextBody(std::mt19937& rng) {
  // 512 to 51,199 bytes; the loop below adds whole lines, so the body can end a little past the
  // target.
  size_t target = 512 + rng() % (50 * 1024 - 512);
  std::string body;
  if (rng() % 2) body += "Hallo,\r\n\r\n";
  while (body.size() < target) {
    // Of ten values, 0 to 2 give a quoted line, 3 an empty one and the other six plain prose.
    unsigned kind = rng() % 10;
    if (kind < 3) {
      body += (rng() % 2 ? "> " : "HM> ") + Line(rng, 3 + rng() % 10) + "\r\n";
    } else if (kind == 3) {
      body += "\r\n";
    } else {
      body += Line(rng, 4 + rng() % 12) + "\r\n";
    }
  }
  if (rng() % 3) body += "-- \r\nGru\xE1, " + Line(rng, 2) + "\r\n";
  return body;
}

// 2,048 to 43,007 bytes of any value, zero bytes and line ends included, so only LEN tells where
// such a body ends.
std::string BinaryBody(std::mt19937& rng) {
  std::string body(2048 + rng() % (40 * 1024), '\0');
  for (char& c : body) c = static_cast<char>(rng());
  return body;
}

// The body is made before the header because LEN states its size. An added or removed rng() draw
// shifts all later ones, which changes the rest of the buffer for a given seed.
std::string MakeMessage(std::mt19937& rng, unsigned long number) {
  bool binary = rng() % 50 == 0;
  std::string body = binary ? BinaryBody(rng) : TextBody(rng);
  std::ostringstream h;
  // One message in eight draws 0 to 3 extra recipients, the others have exactly one.
  unsigned recipients = 1 + (rng() % 8 == 0 ? rng() % 4 : 0);
  for (unsigned i = 0; i < recipients; ++i) {
    if (rng() % 5 == 0) {
      const std::string& person = kPeople[rng() % kPeople.size()];
      // Without a space find gives npos, and substr then keeps the whole address.
      h << "EMP: " << person.substr(0, person.find(' ')) << "\r\n";
    } else {
      h << "EMP: " << kBoards[rng() % kBoards.size()] << "\r\n";
    }
  }
  if (rng() % 6 == 0) h << "KOP: " << kBoards[rng() % kBoards.size()] << "\r\n";
  h << "ABS: " << kPeople[rng() % kPeople.size()] << "\r\n";
  h << "BET: " << kSubjects[rng() % kSubjects.size()] << "\r\n";
  h << "EDA: " << Stamp(rng) << "\r\n";
  h << "ROT: box" << rng() % 20 << ".example.de!hub.example.de\r\n";
  h << "MID: " << number << "." << rng() << "@bench.example\r\n";
  // n is drawn once, before the loop, giving 0 to 5 references.
  for (unsigned i = 0, n = rng() % 6; i < n; ++i) h << "BEZ: " << rng() << "@ref.example\r\n";
  if (rng() % 4 == 0) h << "ANTWORT-AN: " << kPeople[rng() % kPeople.size()] << "\r\n";
  if (rng() % 3 == 0) h << "ORG: Verein zur F\x94rderung freier Netze e.V.\r\n";
  if (rng() % 3 == 0) h << "MAILER: QP 1.9\r\n";
  if (rng() % 5 == 0) h << "STICHWORT: " << Line(rng, 1) << "\r\n";
  if (rng() % 4 == 0) h << "U-X-Mailer: Bench 1.0\r\n";
  if (binary) h << "TYP: BIN\r\nFILE: daten" << number % 1000 << ".zip\r\n";
  h << "X-QP-NTP: " << (rng() % 4 == 0 ? 30 : 2) << "\r\n";
  // LEN counts the body alone, without the empty line that ends the header.
  h << "LEN: " << body.size() << "\r\n\r\n";
  return h.str() + body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_buffer OUTPUT MEGABYTES [SEED | --repeat SOURCE]\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  // Whole megabytes only: "2" gives 2,097,152 bytes, while text without leading digits gives 0 and
  // nothing is written.
  const unsigned long long target = std::strtoull(argv[2], nullptr, 10) * 1024 * 1024;
  unsigned long long written = 0;
  if (argc >= 5 && std::strcmp(argv[3], "--repeat") == 0) {
    std::ifstream in(argv[4], std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::string source = all.str();
    // An unreadable source also ends up empty here; without this exit the loop below would never
    // advance.
    if (source.empty()) return 1;
    while (written < target) {
      out.write(source.data(), static_cast<std::streamsize>(source.size()));
      written += source.size();
    }
  } else {
    std::mt19937 rng(argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 1);
    // Messages are written whole, so the output may exceed the target by part of the last one.
    for (unsigned long number = 1; written < target; ++number) {
      std::string message = MakeMessage(rng, number);
      out.write(message.data(), static_cast<std::streamsize>(message.size()));
      written += message.size();
    }
  }
  return out ? 0 : 1;
}
