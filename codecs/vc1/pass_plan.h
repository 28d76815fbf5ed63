// The plan of a second pass: the first pass's record of every picture (its type, its bits x
// step and when it is shown), each picture's share of the clip's bits, and what the pictures
// coded so far taught about how far each type's bits stray from the first pass's.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantrel::vc1 {

// Picture types as the first pass records them.
enum class PassType { kIntra, kInter, kBidirectional };

class PassPlan {
 public:
  // The line a first pass records for a coded picture.
  static std::string Record(PassType type, double step, int64_t bits, int64_t pts);

  // False for records that cannot be read. The clip's bits are `bitsPerFrame` for each record.
  bool Read(const std::string& records, double bitsPerFrame, double fps);

  // Under a peak: the shares moved so that no run of `frames` pictures plans more than `limit`
  // bits, what they give up going to the pictures that have room.
  void HoldUnder(int frames, double limit);

  // A picture of `type` shown at `pts`: its bits x step in the first pass (as a picture of that
  // type, also when the first pass coded it as another), and its share of the bits.
  struct Share {
    double complexity;
    double bits;
  };
  Share ShareOf(PassType type, int64_t pts) const;
  // Whether the first pass coded the picture shown at `pts` as an I picture, or did not see it.
  bool IntraOrUnseen(int64_t pts) const;
  // The plan's shares of the `count` pictures the first pass coded after the one shown at
  // `pts` (fewer at the end of the clip; none for a picture it did not see), those of P and B
  // pictures at most `mostInter` each.
  std::vector<double> SharesAfter(int64_t pts, int count, double mostInter = 1e30) const;
  // What the second pass has spent against what the plan gave the pictures coded so far, as
  // a factor on the shares of the pictures still to code.
  double Correction() const;
  // The bits a picture of `complexity` is expected to take at `step`.
  double Expected(PassType type, double complexity, double step) const;
  // A coded picture: its bits count against the plan and, unless learn is false (a picture
  // whose size says nothing of the source), teach the type's model at `step`, and at the other
  // steps too unless `everyStep` is false (a picture whose lambda went beyond the coarsest
  // quantiser's: what it saved says nothing of how bits follow the quantiser).
  void Coded(PassType type, int64_t pts, double step, int64_t bits, bool learn, bool everyStep);

 private:
  struct Entry {
    PassType type;
    double complexity;
    double bits;  // the plan's share
  };

  // A type's bits x step against the first pass's changes with the step (B pictures and
  // pictures with quantisers by macroblock most): it is learned by quarter octave of the step.
  static constexpr int kBuckets = 48;
  static int Bucket(double step);
  double Stray(PassType type, int bucket) const;

  const Entry* Find(int64_t pts) const;
  double Converted(const Entry& entry, PassType type) const;
  double BitsFor(double complexity) const;

  std::vector<Entry> entries_;
  std::unordered_map<int64_t, size_t> byTime_;
  double meanComplexity_[3] = {};  // by type; 0 for a type the first pass did not code
  double scale_ = 0;               // a picture's bits: complexity^kCompress / scale_
  double total_ = 0;
  double bitsPerFrame_ = 0;
  double spreadFrames_ = 0;
  double planned_ = 0;  // the shares of the pictures coded so far
  size_t coded_ = 0;    // and their number
  double spent_ = 0;
  double stray_[3][kBuckets] = {};  // by type and bucket; learned_ says which are known
  bool learned_[3][kBuckets] = {};
};

}  // namespace vantrel::vc1
