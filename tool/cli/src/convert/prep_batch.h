#pragma once
// convert's preparation: the route of each job, the measuring pass of a
// set, the prepared jobs run into their temporaries, --strict on both
// routes and the report of the run.

#include <cstdint>
#include <string>
#include <vector>

#include "convert/plan.h"
#include "prepare/prepare_file.h"
#include "prepare/route.h"

namespace nuv::cli {

class PreparedBatch {
 public:
  explicit PreparedBatch(const PrepSettings& settings) : settings_(settings) {}

  // Routes the pending jobs.
  void Route(const std::vector<Job>& jobs);

  // With a level over the set: reads and measures every prepared job,
  // `jobs` at a time, and plans the one gain. Jobs that fail here are
  // marked failed.
  void Measure(std::vector<Job>& jobs, unsigned threads);

  bool Prepares(std::size_t index) const { return entries_[index].route.route == Route::kPrepare; }
  // Whether Run writes job `index`: a prepared job, or one coded in a
  // standard format from the samples the encoder would get.
  bool Writes(std::size_t index) const {
    const RouteChoice& route = entries_[index].route;
    return Prepares(index) || (settings_.coded && route.known && !route.container);
  }
  // The standard format every encoding is coded in, or null.
  const OutputFormat* coded() const { return settings_.coded; }

  // Prepares (or codes) job `index` into `outputFd`. False with `message` set (the
  // output is then not published); `warning` gets the warnings on one line.
  bool Run(std::size_t index, const Job& job, int outputFd, std::string& message,
           std::string& warning);

  // A core job's --strict failure and warnings, known before it runs.
  std::string CoreCheck(std::size_t index, const Job& job, std::string& warning);

  bool reporting() const { return settings_.reportPath.has_value(); }
  // Whether any job takes the preparation route.
  bool AnyPrepared() const;
  // From now on each job's steps and round trip are kept for a set file.
  void RecordSteps();
  // Writes the set file of the converted jobs to `path`; false, said, when
  // it cannot be written.
  bool WriteSet(const std::vector<Job>& jobs, const std::string& path, unsigned threads) const;
  // Writes the JSON report and prints the text summary (unless `quiet`);
  // a core job's figures are taken from its files now. False when the
  // report cannot be written.
  bool Report(const std::vector<Job>& jobs, bool quiet) const;

 private:
  struct Entry {
    RouteChoice route;
    ShapedInput shaped;  // a prepared job's, from Run or Measure
    bool measured = false;
    FileReport report;  // a prepared job's, once it ran
  };

  PrepSettings settings_;
  std::vector<Entry> entries_;
  bool recording_ = false;
  prep::GainPlan setPlan_;
};

}  // namespace nuv::cli
