// The sample data set's movie: generated pictures coded by our VP6 encoder,
// in movie chunks, with its subtitle timings and texts.
#include "tools/make_sample_data/sampledata.h"

#include "tools/localewriter/localewriter.h"
#include "tools/moviewriter/moviewriter.h"
#include "tools/vp6enc/vp6enc.h"

namespace sampledata {

namespace {

// The lowest picture rows, a dark band the subtitles stand in, so that they
// read whatever the picture above does (the video quad crops 24 rows of them
// away, leaving the lowest fifth of the screen); and where the subtitles' box
// ends, counted from the top of the 640 x 480 screen, with the box's height.
constexpr uint32_t kBandRows = 60;
constexpr uint32_t kSubtitleBottom = 462;
constexpr uint32_t kSubtitleHeight = 50;
constexpr uint8_t kBandLuma = 20;
constexpr uint8_t kNeutralChroma = 128;

// Picture `index` as it is stored: the video quad draws a decoded picture's
// first row at the bottom of the screen, so rows go bottom up.
vp6enc::Picture StoredPicture(uint32_t index) {
    const vp6enc::Picture shown = vp6enc::MakeMovingPicture(kSampleMovieWidth, kSampleMovieHeight, index);
    vp6enc::Picture stored = shown;
    const uint32_t w = shown.width, h = shown.height;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            stored.y[size_t{h - 1 - y} * w + x] = y >= h - kBandRows ? kBandLuma : shown.y[size_t{y} * w + x];
    for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) {
            const size_t from = size_t{y} * (w / 2) + x, to = size_t{h / 2 - 1 - y} * (w / 2) + x;
            const bool band = y >= (h - kBandRows) / 2;
            stored.u[to] = band ? kNeutralChroma : shown.u[from];
            stored.v[to] = band ? kNeutralChroma : shown.v[from];
        }
    return stored;
}

}  // namespace

bool MovieFiles(std::vector<SampleFile>* files, std::string* error) {
    vp6enc::Options options;
    options.q = 40;
    options.keyInterval = kSampleMovieRate;
    vp6enc::Encoder encoder(options);
    std::vector<vidratest::Vp6Frame> frames;
    for (uint32_t i = 0; i < kSampleMovieFrames; ++i) {
        std::vector<uint8_t> frame;
        std::string reason;
        if (!encoder.Encode(StoredPicture(i), frame, reason)) {
            *error = std::string(kSampleMovie) + ": frame " + std::to_string(i) + ": " + reason;
            return false;
        }
        frames.push_back({encoder.Record().keyFrame, std::move(frame)});
    }
    const std::vector<uint8_t> movie = vidratest::WriteMovie(
        static_cast<uint16_t>(kSampleMovieWidth), static_cast<uint16_t>(kSampleMovieHeight), kSampleMovieRate, 1, frames);
    std::vector<std::vector<std::string>> timings = {{"FRAME", "STRINGID", "Y", "HEIGHT"}};
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < kSampleSubtitleCount; ++i) {
        timings.push_back({std::to_string(kSampleSubtitleFrames[i]), std::to_string(i), std::to_string(kSubtitleBottom),
                           std::to_string(kSubtitleHeight)});
        texts.push_back(kSampleSubtitles[i]);
    }
    const std::string stf = vidratest::StfText(timings);
    files->push_back({kSampleMovie, movie});
    files->push_back({kSampleMovieTimings, std::vector<uint8_t>(stf.begin(), stf.end())});
    files->push_back({kSampleMovieTexts, test::WriteLocaleFile({texts}).bytes});
    return true;
}

}  // namespace sampledata
