// The non-empty words of a stage text, as the justified painter must draw them, each with
// the empty words (extra spaces) around it: what the painter's property test and its fuzz
// target check the drawn words against.
#pragma once
#include <cstddef>
#include <vector>

#include "runtime/forms.h"

struct Word {
  String text;
  int emptiesBefore;  // since the previous non-empty word or the start of the text
  int emptiesAfter;   // up to the next non-empty word or the end of the text
  bool lastOfText;    // its end is the text's end: nothing but one space follows it
};

inline std::vector<Word> NonEmptyWords(const String& text) {
  std::vector<Word> words;
  if (text.empty()) return words;
  std::vector<String> pieces(1);
  for (char c : text) {
    if (c == ' ') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  // A space that ends the text only ends the last word: it opens no empty word.
  if (text.back() == ' ') pieces.pop_back();
  int empties = 0;
  for (const String& p : pieces) {
    if (p.empty()) {
      ++empties;
    } else {
      words.push_back({p, empties, 0, false});
      empties = 0;
    }
  }
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    words[i].emptiesAfter = words[i + 1].emptiesBefore;
  if (!words.empty()) {
    words.back().emptiesAfter = empties;
    words.back().lastOfText = empties == 0;
  }
  return words;
}
