#pragma once

#include <cstdint>
#include <string>

#include "velm/run.h"

/// What names a directory the same way on every machine and in every run: its
/// path relative to the start directory ("." for the start directory itself),
/// or its absolute path when it lies outside. "." and ".." are resolved by
/// the text alone; links are not followed.
std::string ShardKey(const std::string& startDirectory, const std::string& dir);
/// The shard, below `count`, that a key belongs to: a stable hash (FNV-1a),
/// the same on every host and in every run.
uint32_t ShardOf(const std::string& key, uint32_t count);
/// Whether the top-level archives of `dir` are this run's (--shard=K/N).
/// Every archive of a directory goes to one shard, so two shards never
/// convert in one directory and its archives keep their order.
bool InShard(const Run& run, const std::string& dir);
