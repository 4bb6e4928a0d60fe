// Every text of the message table, character for character: callers and
// users see these words, and a stray blank or umlaut is a visible fault.
#include <gtest/gtest.h>

#include <string>

#include "run/messages.h"
#include "util/cp437.h"

namespace {

struct Row {
  int number;
  const char* text;  // UTF-8; the table holds code page 437
};

// The hidden texts (15, 74, 103) and the banner (0) have their own tests.
constexpr Row kRows[] = {
      {1, "Aufruf: Sortwerk [Optionen] [-u<Puffer>] [Musterdatei(en)]\n"
          "\n"
          "Als Optionen sind u.a. möglich:\n"
          "\n"
          "    -c          Nur Test der Musterdatei(en)\n"
          "    -e[<sec>]   Bei Fehler warten\n"
          "    -i          Nicht vorhandene Bretter anlegen\n"
          "    -k[<Datei>] Puffer nicht verändern bzw. in neue Datei schreiben\n"
          "    -n[<Datei>] Konfigurationsdatei\n"
          "    -u<Puffer>  Der zu filternde ZConnect-Puffer\n"
          "\n"
          "Alle weiteren Optionen sowie die zugehörigen Kennungen für die\n"
          "Konfigurationsdatei finden sich knapp zusammengefaßt in REFERENZ.DOC\n"
          "bzw. mit einer ausführlichen Beschreibung in SORTWERK.DOC.\n"},
      {2, "Zu wenig Speicher"},
      {3, "Datei '%s' kann nicht geöffnet werden"},
      {4, "Lesefehler bei Datei '%s'"},
      {5, "Schreibfehler bei Datei '%s'"},
      {6, "Fehlerhafte Headerzeile in Nachricht"},
      {7, "Fehlerhafter Header, Nachricht übersprungen"},
      {8, "Interner Fehler"},
      {9, "I/O-Fehler"},
      {10, "Seek-Fehler"},
      {11, "Ungültiger Regulärer Ausdruck: %s"},
      {12, "Suchbedingungen fehlen"},
      {13, "BINAER wird bei SENDEN=* nicht benötigt"},
      {14, "Es sind Aktionen angegeben, die sich gegenseitig ausschließen"},
      {16, "Fehler beim Löschen von '%s'"},
      {17, "Fehler beim Umbennen von '%s'"},
      {18, "Datei '%s' ist in Ordnung\n"},
      {19, "Wert für Kennung ist nicht numerisch: '%s'"},
      {20, "Fehler beim Wechseln in das Arbeitsverzeichnis"},
      {21, "EXPORT wird benötigt"},
      {22, "Ungültiges Verzeichnis für EXPORT: '%s'"},
      {23, "BATCH-Datei kann nicht geöffnet werden: '%s' [%s]"},
      {24, "Ungültiger Dateiname für EXPORT: '%s'"},
      {25, "Fehler beim Starten der BATCH-Datei: '%s'"},
      {26, "Fehler beim Zurückwechseln in das Ausgangsverzeichnis"},
      {27, "BRETT wird benötigt"},
      {28, "Von den Optionen -o/-p/-v darf nur eine angegeben werden"},
      {29, "SENDEN wird benötigt"},
      {30, "SENDEN-Datei '%s' kann nicht geöffnet werden"},
      {31, "Das QP-Verzeichnis ist nicht angegeben"},
      {32, "Für REIMPORT darf nur eine EXPORT-Datei angegeben werden"},
      {33, "Für REIMPORT darf bei EXPORT kein Verzeichnis angegeben werden"},
      {34, "Die Option -i ist nur zusammen mit -c erlaubt"},
      {35, "Für die Option -%s fehlt das Argument"},
      {36, "Option -%s benötigt eine Zahl als Argument"},
      {37, "Unbekannte Kennung bei SUCHEN"},
      {38, "Fehler im Ausdruck: %s"},
      {39, "Kennung benötigt eine Zahl zum Vergleichen"},
      {40, "Kennung kann nicht mit einer Zahl verglichen werden"},
      {41, "'<' bzw. '>' ist nur für numerische Vergleiche erlaubt"},
      {42, "Die Option -m ist noch nicht implementiert."},
      {43, "Nachrichtenheader ohne LEN: Keine Weiterbearbeitung möglich"},
      {44, "Mehr als eine File zum Reimportieren für die Nachricht"},
      {45, "Mehr als ein neuer Betreff für die Nachricht"},
      {46, "Interner Fehler: BRETTER.DB1 kann nicht gelesen werden"},
      {47, "Bei SENDEN=* können keine weiteren SENDEN-Dateien angegeben werden"},
      {48, "SENDEN und IMPORT können nicht zusammen benutzt werden"},
      {49, "Für IMPORT wird eine ZIEL Angabe benötigt"},
      {50, "Syntaxfehler"},
      {51, "Zu wenig Speicher für überlange Headerzeile; abgeschnitten..."},
      {52, "Fehler beim Lesen der QPMAIN.CFG / Falsches QP-Verzeichnis angegeben ?"},
      {53, "Fehler beim Aufruf von '%s':\n"
          "              %s (0x%s)"},
      {54, "Für SWAP wird eine BATCH-Angabe benötigt"},
      {55, "Bei AMENDE kann nicht SENDEN=* benutzt werden"},
      {56, "Bei AMENDE wird für SENDEN eine ZIEL-Angabe benötigt"},
      {57, "Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)"},
      {58, "In Variablendefinitionen können keine anderen Variablen verwendet werden"},
      {59, "In Variablendefinitionen hat das '~' keine Steuerzeichenwirkung"},
      {60, "Die Nummer für den Unterausdruck ist zu hoch"},
      {61, "Für Variablen kann nur BODY-I benutzt werden, nicht BODY"},
      {62, "In der Datei '%s' sind keine Muster vorhanden"},
      {63, "Die angegebenen Dateien enthalten keine aktiven Muster"},
      {64, "Nachrichtenmarkierung zu lang - gekürzt"},
      {65, "LOESCHEN und HALTEN können nicht zusammen benutzt werden"},
      {66, "In Ausdrücken für Variablen kann nur ein '&' benutzt werden"},
      {67, "Mehr als ein neues Diskussion-In für die Nachricht"},
      {68, "Syntaxfehler in der SORTWERK.VAR Datei"},
      {69, "ORIGINAL ist nur zusammen mit SENDEN möglich"},
      {70, "ORIGINAL kann nicht zusammen mit SENDEN=* benutzt werden"},
      {71, "ORIGINAL ist nur zusammen mit BINAER möglich"},
      {72, "Fehler beim Setzen der Umgebungsvariablen für BATCH-Aufruf"},
      {73, "Unbekannte Kennung für Variable: '%s'"},
      {75, "Ungültiger Ausdruck: \"%s\" - %s"},
      {76, ""},
      {77, "Ungültiger Empfänger bei Variablenersetzung entstanden\n"
          "              \"/Junk\" eingesetzt"},
      {78, "Muster definiert keine Variablen - SORTWERK.VAR ignoriert"},
      {79, "In SORTWERK.DEF: Ungültiger Zahlenwert für Kennung"},
      {80, "Syntaxfehler bei N-HEADER"},
      {81, "Interner Fehler: %s"},
      {82, "Header '%s' hat bereits neuen Inhalt -\n"
          "              neue Zuweisung ignoriert"},
      {83, "Mit N-HEADER kann kein Einfluß auf EMPs genommen werden.\n"
          "        Dafür ist BRETT zuständig."},
      {84, "N-HEADER=Diskussion-In:... und N-DISKUSSION-IN können nicht\n"
          "        zusammen in einem Muster benutzt werden."},
      {85, "Bei ATTRIBUT können 'halten' und 'löschen' nicht zusammen benutzt werden"},
      {86, "Syntaxfehler bei ATTRIBUT"},
      {87, "ATTRIBUT Kombination 'löschen' und 'halten' nicht möglich -\n"
          "              'löschen' ignoriert"},
      {88, "N-HEADER=Antwort-An:... und N-ANTWORT-AN können nicht\n"
          "        zusammen in einem Muster benutzt werden."},
      {89, "Mehr als ein neues Antwort-An für die Nachricht"},
      {90, "Syntaxfehler in Bereichs- oder Häufigkeitsangabe"},
      {91, "Bereichs- oder Häufigkeitsangaben bei numerischen Bedingungen\n"
          "        nicht möglich"},
      {92, "Nur eine Bereichsangabe pro Bedingung möglich"},
      {93, "Nur eine Häufigkeitsangabe pro Bedingung möglich"},
      {94, "Sortwerk DEBUG - Der Eintrag im Bericht würde etwa wie folgt aussehen: \n"
          "\n"},
      {95, "(A)usführen (Ü)berspringen (I)mmer ausführen (N)ie ausführen (E)nde\n"},
      {96, "aAüÜiInNeE"},
      {97, "Bearbeitung abgebrochen. Puffer ist unverändert."},
      {98, "Der Reguläre Ausdruck '%s' paßt *immer*.\n"
          "        Ist das Absicht... ? :-)"},
      {99, ""},
      {100, "Abbruch durch User - Schade eigentlich...\n"},
      {101, "Keine freien Nummern mehr für EXPORT Datei"},
      {102, "Der Inhalt von SWKOPT ist zu lang (max. 126 Zeichen)"},
      {104, "Im Ausdruck '%s':\n"
          "         Das '~' hat nur als erstes Zeichen eines Ausdrucks eine Steuerzeichen-\n"
          "         funktion. An allen anderen Stellen wird es wie jedes \"normale\" Zeichen\n"
          "         behandelt. Sollte das gewünscht sein, und diese Warnung daher stören,\n"
          "         bitte ein '\\' davor setzen."},
      {105, "Nachricht besitzt mehr als 200 Empfänger (sic!).\n"
          "               Evtl. gehen bei der Bearbeitung ein paar verloren..."},
      {106, "Nicht genügend Platz auf Laufwerk %.1s\n"},
      {107, "Steuerzeichen in Headerzeile(n) entfernt"},
      {108, "Der Reguläre Ausdruck '%s' paßt *nie*.\n"
          "         Ist das Absicht... ? :-)"},
      {109, "Bei EINMAL=~ fehlt der Dateiname"},
      {117, "Die DOPPELT-Datei '%s' ist beschädigt und wird als leer behandelt"},
      {118, "Ungültige Angabe bei DOPPELT: '%s'"},
      {119, "Die DOPPELT-Datei '%s' kann nicht geschrieben werden"},
};

TEST(MessageTable, EveryTextIsExact) {
  EXPECT_EQ(std::size(kRows), 109u);
  for (const Row& row : kRows) {
    const std::string expected = Utf8ToCp437(row.text);
    const std::string actual = MessageText(row.number);
    if (actual == expected) continue;
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    ADD_FAILURE() << "message " << row.number << " differs at position " << at << ":\n  is  \""
                  << Cp437ToUtf8(actual) << "\"\n  not \"" << row.text << "\"";
  }
}

}  // namespace
