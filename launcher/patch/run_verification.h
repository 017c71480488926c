// What an update run checks its files against.
//
// Implements: RunVerification, the key and channel the runs check manifests
// with, the run's manifest once verified (or, without a key, the one the
// check-files run uses for repair only), whether contents are compared, and
// the checks of a fetched archive against the verified manifest.
//
// Does not implement: fetching and checking the manifest itself
// (VerifyManifest, LoadRepairManifest in verified_run.cpp, manifest_check.h),
// nor what a mismatch does to a run (the callers).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "launcher/patch/minisign.h"
#include "launcher/patch/verified_tree.h"

class RunVerification {
 public:
  // The built-in key and channel.
  RunVerification();
  RunVerification(const RunVerification&) = delete;
  RunVerification& operator=(const RunVerification&) = delete;

  // The key the runs check manifests with; none: nothing is checked, as
  // without manifests.
  const std::optional<MinisignPublicKey>& trusted_key() const { return trusted_key_; }
  void set_trusted_key(std::optional<MinisignPublicKey> key) { trusted_key_ = std::move(key); }
  // The channel of the trees this client takes; empty: none.
  const std::string& channel() const { return channel_; }
  void set_channel(std::string channel) { channel_ = std::move(channel); }
  // Set by the check-files run, before VerifyManifest (which keeps the
  // manifest's file entries only then): compare contents, not only sizes
  // and times.
  bool check_content() const { return check_content_; }
  void set_check_content(bool check) { check_content_ = check; }

  // The manifest of the current run once verified; null before.
  const VerifiedTree* verified() const { return verified_.get(); }
  void set_verified(std::unique_ptr<VerifiedTree> tree) { verified_ = std::move(tree); }
  // A manifest not verified, used by the check-files run for repair only.
  const VerifiedTree* repair() const { return repair_.get(); }
  void set_repair(std::unique_ptr<VerifiedTree> tree) { repair_ = std::move(tree); }
  // A new run has neither manifest.
  void DropManifests() {
    verified_.reset();
    repair_.reset();
  }
  // The manifest contents are compared with: the verified one, else the one
  // for repair only; null when the run has neither.
  const VerifiedTree* ContentTree() const { return verified_ ? verified_.get() : repair_.get(); }

  // With a verified manifest: true when the archive file PATH, fetched for
  // the list path ARCHIVE ("./..."), is the one the manifest lists by size
  // and SHA-256, else false with WHY. True without a manifest.
  bool CheckFetchedArchive(const char* archive, const std::string& path, std::string& why) const;
  // The same for an archive fetched into memory, its BYTES.
  bool CheckFetchedArchiveBytes(const char* archive, std::string_view bytes, std::string& why) const;

 private:
  std::optional<MinisignPublicKey> trusted_key_;
  std::string channel_;
  bool check_content_ = false;
  std::unique_ptr<VerifiedTree> verified_;
  std::unique_ptr<VerifiedTree> repair_;
};
