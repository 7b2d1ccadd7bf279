// The sample data set's movie: generated pictures coded by our VP6 encoder,
// in movie chunks, with its subtitle timings and texts.
#include "tools/make_sample_data/sampledata.h"

#include "tools/localewriter/localewriter.h"
#include "tools/moviewriter/moviewriter.h"
#include "tools/vp6enc/vp6enc.h"

namespace sampledata {

bool MovieFiles(std::vector<SampleFile>* files, std::string* error) {
    vp6enc::Options options;
    options.q = 40;
    options.keyInterval = kSampleMovieRate;
    vp6enc::Encoder encoder(options);
    std::vector<vidratest::Vp6Frame> frames;
    for (uint32_t i = 0; i < kSampleMovieFrames; ++i) {
        std::vector<uint8_t> frame;
        std::string reason;
        if (!encoder.Encode(vp6enc::MakeMovingPicture(kSampleMovieWidth, kSampleMovieHeight, i), frame, reason)) {
            *error = std::string(kSampleMovie) + ": frame " + std::to_string(i) + ": " + reason;
            return false;
        }
        frames.push_back({encoder.Record().keyFrame, std::move(frame)});
    }
    const std::vector<uint8_t> movie = vidratest::WriteMovie(
        static_cast<uint16_t>(kSampleMovieWidth), static_cast<uint16_t>(kSampleMovieHeight), kSampleMovieRate, 1, frames);
    std::vector<std::vector<std::string>> timings = {{"FRAME", "STRINGID"}};
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < kSampleSubtitleCount; ++i) {
        timings.push_back({std::to_string(kSampleSubtitleFrames[i]), std::to_string(i)});
        texts.push_back(kSampleSubtitles[i]);
    }
    const std::string stf = vidratest::StfText(timings);
    files->push_back({kSampleMovie, movie});
    files->push_back({kSampleMovieTimings, std::vector<uint8_t>(stf.begin(), stf.end())});
    files->push_back({kSampleMovieTexts, test::WriteLocaleFile({texts}).bytes});
    return true;
}

}  // namespace sampledata
