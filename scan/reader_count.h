// How many of the workers read at once. All of them, unless as few as half
// read as fast: on a disk that seeks, as a rotating one does, more readers
// stop adding throughput and only make it seek more. Both counts are tried on
// some files now and then, and the one that read more files a second (the
// fewer readers where they were at least as fast) stays until the next try.
// A try of 48 files each way, with the fewer winning at 90 %, took three
// readers too often on this machine's virtual disk, where six read a cold
// year a fifth faster; a try of 192 files, with the fewer winning only at
// least as fast, did not.
#ifndef RWMAXIMA_SCAN_READER_COUNT_H_
#define RWMAXIMA_SCAN_READER_COUNT_H_

class ReaderCount {
 public:
  /// Files read with each count in a try.
  static constexpr long kTryFiles = 192;
  /// Files from one try to the next.
  static constexpr long kTryEvery = 1920;

  explicit ReaderCount(int all) : all_(all), active_(all) {}

  /// How many workers may read now.
  int active() const { return active_; }

  /// A worker has read one more file, at `seconds` of a steady clock.
  void Read(double seconds);

  /// The count that reads faster: `fewer`, where its files a second are at
  /// least those of `all`.
  static int Choose(int all, double all_rate, int fewer, double fewer_rate);

 private:
  int all_;
  int active_;
  long files_ = 0;
  double start_ = 0;     // of the current half of a try
  double all_rate_ = 0;  // files a second with all workers in this try
};

#endif  // RWMAXIMA_SCAN_READER_COUNT_H_
