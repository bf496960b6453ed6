// The bad-word filter on a 1,000-character chat text against a 10,000-word
// list; and on a 2,000-unit text against a list holding a 255-unit word, where
// the plain scan (one set lookup per candidate length) is measured side by
// side with the walk Filter uses: the "plain_over_fast" counter is the plain
// scan's time over Filter's, both on the same text in the same loop (and,
// for the chat text, the plain scan's time over the walk's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

#include "ui/BadWordsDetection.h"

using qel::BadWordsDetection;

namespace {

// Chinese words of 2 to 5 characters drawn from 2,000 common-range characters,
// plus a few Latin ones, so that many words share first characters.
struct Corpus {
  std::string list;
  std::u16string words16;  // the words, '\n'-separated, as UTF-16
  std::string dirty;       // 1,000 characters with listed words, spaces and punctuation
  std::string clean;       // 1,000 characters, none of them starting a word

  Corpus() {
    std::mt19937 rng(42);
    auto cjk = [&] { return static_cast<char16_t>(0x4E00 + rng() % 2000); };
    std::vector<std::u16string> words;
    for (int i = 0; i < 10000; ++i) {
      std::u16string w;
      if (i % 20 == 0) {
        for (int k = 0, n = 3 + static_cast<int>(rng() % 5); k < n; ++k) w.push_back(static_cast<char16_t>(u'a' + rng() % 26));
      } else {
        for (int k = 0, n = 2 + static_cast<int>(rng() % 4); k < n; ++k) w.push_back(cjk());
      }
      words.push_back(w);
      words16 += w;
      words16 += u'\n';
    }
    list = BadWordsDetection::ToUtf8(words16);

    std::u16string d;
    while (d.size() < 1000) {
      int r = static_cast<int>(rng() % 10);
      if (r == 0) {
        d += words[rng() % words.size()];
      } else if (r == 1) {
        d += u' ';
      } else if (r == 2) {
        d += u'，';
      } else {
        d += cjk();
      }
    }
    d.resize(1000);
    dirty = BadWordsDetection::ToUtf8(d);
    // Characters above the words' range start nothing.
    std::u16string c;
    while (c.size() < 1000) c += (c.size() % 7 == 6) ? u' ' : static_cast<char16_t>(0x6000 + rng() % 2000);
    clean = BadWordsDetection::ToUtf8(c);
  }
};

const Corpus& TheCorpus() {
  static const Corpus corpus;
  return corpus;
}

void LoadList() {
  BadWordsDetection::Reset();
  BadWordsDetection::AddWordList(TheCorpus().list);
}

void BM_FilterDirty(benchmark::State& state) {
  LoadList();
  const auto& text = TheCorpus().dirty;
  for (auto _ : state) benchmark::DoNotOptimize(BadWordsDetection::Filter(text));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FilterDirty);

void BM_FilterClean(benchmark::State& state) {
  LoadList();
  const auto& text = TheCorpus().clean;
  for (auto _ : state) benchmark::DoNotOptimize(BadWordsDetection::Filter(text));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FilterClean);

void BM_IsExistClean(benchmark::State& state) {
  LoadList();
  const auto& text = TheCorpus().clean;
  for (auto _ : state) benchmark::DoNotOptimize(BadWordsDetection::IsExistBadWords(text));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IsExistClean);

// The plain scan's worst case: every unit of the text is an 'a', the listed
// 255-unit word is 254 'a's and a 'b' (so no start ever matches and nothing
// stops a scan before the text ends), and "ba" makes 'a' a word's last unit,
// so every candidate length costs a substring and a set lookup.
struct LongWordCase {
  std::string list = std::string(254, 'a') + "b\nba\n";
  std::string text = std::string(2000, 'a');
};

template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LongWordFilterAgainstPlainScan(benchmark::State& state) {
  const LongWordCase c;
  BadWordsDetection::Reset();
  BadWordsDetection::AddWordList(c.list);
  const std::u16string stripped = BadWordsDetection::RemoveSymbolsToSkip(BadWordsDetection::ToUtf16(c.text));
  double fast = 0, plain = 0;
  for (auto _ : state) {
    fast += Seconds([&] { benchmark::DoNotOptimize(BadWordsDetection::Filter(c.text)); });
    plain += Seconds([&] { benchmark::DoNotOptimize(BadWordsDetection::DetectBadWordsPlain(stripped)); });
  }
  state.counters["fast_ms"] = benchmark::Counter(fast * 1e3 / static_cast<double>(state.iterations()));
  state.counters["plain_ms"] = benchmark::Counter(plain * 1e3 / static_cast<double>(state.iterations()));
  state.counters["plain_over_fast"] = benchmark::Counter(fast > 0 ? plain / fast : 0);
}
BENCHMARK(BM_LongWordFilterAgainstPlainScan)->Unit(benchmark::kMillisecond);

// The same comparison on the ordinary chat text and list: the walk must not
// cost the common case anything.
void BM_DirtyDetectAgainstPlainScan(benchmark::State& state) {
  LoadList();
  const std::u16string stripped =
      BadWordsDetection::RemoveSymbolsToSkip(BadWordsDetection::ToUtf16(TheCorpus().dirty));
  double fast = 0, plain = 0;
  for (auto _ : state) {
    fast += Seconds([&] { benchmark::DoNotOptimize(BadWordsDetection::DetectBadWords(stripped)); });
    plain += Seconds([&] { benchmark::DoNotOptimize(BadWordsDetection::DetectBadWordsPlain(stripped)); });
  }
  state.counters["plain_over_fast"] = benchmark::Counter(fast > 0 ? plain / fast : 0);
}
BENCHMARK(BM_DirtyDetectAgainstPlainScan);

void BM_LongWordFilter(benchmark::State& state) {
  const LongWordCase c;
  BadWordsDetection::Reset();
  BadWordsDetection::AddWordList(c.list);
  for (auto _ : state) benchmark::DoNotOptimize(BadWordsDetection::Filter(c.text));
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LongWordFilter);

void BM_LoadList(benchmark::State& state) {
  const auto& list = TheCorpus().list;
  for (auto _ : state) {
    BadWordsDetection::Reset();
    BadWordsDetection::AddWordList(list);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond);

}  // namespace
