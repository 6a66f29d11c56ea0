#include "workloads.h"

#include <algorithm>
#include <cctype>
#include <random>

const std::vector<std::string>& benchVocabulary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list = {
        "the",    "of",    "and",  "to",    "a",      "in",    "is",   "it",
        "you",    "that",  "he",   "was",   "for",    "on",    "are",  "with",
        "as",     "I",     "his",  "they",  "be",     "at",    "one",  "have",
        "this",   "from",  "or",   "had",   "by",     "word",  "but",  "what",
        "some",   "we",    "can",  "out",   "other",  "were",  "all",  "there",
        "when",   "up",    "use",  "your",  "how",    "said",  "an",   "each",
        "she",    "which", "do",   "their", "time",   "if",    "will", "way",
        "about",  "many",  "then", "them",  "write",  "would", "like", "so",
        "these",  "her",   "long", "make",  "thing",  "see",   "him",  "two",
        "has",    "look",  "more", "day",   "could",  "go",    "come", "did",
        "number", "sound", "no",   "most",  "people", "my",    "over", "know",
        "water",  "than",  "call", "first", "who",    "may",   "down", "side",
        "been",   "now",   "find"};
    const char* onsets[] = {"b",  "c",  "d",  "f",  "g",  "h", "l", "m",
                            "n",  "p",  "r",  "s",  "t",  "v", "w", "st",
                            "tr", "ch", "sh", "th", "pl", "gr"};
    const char* vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "io", "ai"};
    const char* codas[] = {"",   "n",  "r",  "s",  "t", "l",
                           "nd", "ng", "ck", "st", "rt"};
    std::mt19937 random(99);
    while (list.size() < 5000) {
      std::string word;
      const int syllables = 1 + static_cast<int>(random() % 3);
      for (int s = 0; s < syllables; ++s) {
        word += onsets[random() % 22];
        word += vowels[random() % 9];
        word += codas[random() % 11];
      }
      list.push_back(word);
    }
    return list;
  }();
  return words;
}

std::string englishText(size_t size, uint32_t seed) {
  const std::vector<std::string>& words = benchVocabulary();
  std::vector<double> weights(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    weights[i] = 1.0 / static_cast<double>(i + 1);
  }
  std::discrete_distribution<size_t> pickWord(weights.begin(), weights.end());
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 64);
  bool sentenceStart = true;
  while (text.size() < size) {
    std::string word = words[pickWord(random)];
    if (sentenceStart) {
      word[0] =
          static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      sentenceStart = false;
    }
    text += word;
    const uint32_t r = random() % 100;
    if (r < 6) {
      text += ". ";
      sentenceStart = true;
    } else if (r < 9) {
      text += ", ";
    } else if (r < 10) {
      text += ".\n";
      sentenceStart = true;
    } else {
      text += ' ';
    }
  }
  text.resize(size);
  return text;
}

std::string csvText(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) {
    const int fields = 6 + static_cast<int>(random() % 6);
    for (int f = 0; f < fields; ++f) {
      const int length = 1 + static_cast<int>(random() % 9);
      for (int k = 0; k < length; ++k) {
        text += static_cast<char>(random() % 3 == 0 ? 'a' + random() % 26
                                                    : '0' + random() % 10);
      }
      text += f + 1 < fields ? ';' : '\n';
    }
  }
  text.resize(size);
  return text;
}

std::vector<BenchPair> dictionaryPairs(size_t count, uint32_t seed,
                                       DictionaryWords from) {
  std::mt19937 random(seed);
  std::vector<std::string> words = benchVocabulary();
  if (from == DictionaryWords::kWholeVocabulary) {
    std::shuffle(words.begin(), words.end(), random);
  }
  std::vector<BenchPair> pairs;
  size_t next = 0;
  while (pairs.size() < count) {
    const std::string& word = words[next++ % words.size()];
    const uint32_t kind = random() % 10;
    std::string search = word;
    if (kind < 2 && word.size() > 2) {
      search = word.substr(0, word.size() - 1);  // a prefix of the word
    } else if (kind < 4) {
      search = word + " " + words[random() % 200];  // a phrase
    } else if (kind < 5) {
      search[0] = static_cast<char>(
          std::toupper(static_cast<unsigned char>(search[0])));
    }
    pairs.push_back(
        BenchPair{search, std::string("<").append(search).append(">")});
    if (random() % 20 == 0 && pairs.size() < count) {
      std::string upper = search;
      for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      pairs.push_back(BenchPair{upper, std::string("[").append(upper).append(
                                           "]")});  // case-equal, never wins
    }
  }
  return pairs;
}

std::vector<BenchPair> randomTokenPairs(size_t count, uint32_t seed,
                                        std::string_view alphabet,
                                        size_t shortest) {
  std::mt19937 random(seed);
  std::vector<BenchPair> pairs;
  for (size_t i = 0; i < count; ++i) {
    std::string token(shortest + random() % (13 - shortest), 'a');
    for (char& c : token) {
      c = alphabet[random() % alphabet.size()];
    }
    pairs.push_back(
        BenchPair{token, std::string("#").append(std::to_string(i))});
  }
  return pairs;
}

std::string tokenText(size_t size, const std::vector<BenchPair>& pairs,
                      uint32_t seed, size_t* inserted) {
  const std::string words = englishText(size, seed);
  std::mt19937 random(seed + 1);
  std::string text;
  text.reserve(size + 64);
  size_t count = 0;
  size_t wordStart = 0;
  while (text.size() < size && wordStart < words.size()) {
    size_t wordEnd = words.find(' ', wordStart);
    if (wordEnd == std::string::npos) {
      wordEnd = words.size() - 1;
    }
    text.append(words, wordStart, wordEnd + 1 - wordStart);
    wordStart = wordEnd + 1;
    if (random() % 4 == 0) {
      text += pairs[random() % pairs.size()].search;
      text += ' ';
      ++count;
    }
  }
  text.resize(size);
  if (inserted != nullptr) {
    *inserted = count;
  }
  return text;
}
