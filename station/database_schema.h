// database_schema.h - The station database's tables, as plain SQL.
//
// Plain SQL on purpose: a team that outgrows one file loads the same tables
// into PostgreSQL. Types are the portable ones (INTEGER, REAL, TEXT, BLOB);
// "INTEGER PRIMARY KEY" is SQLite's row id, a 64-bit integer.
#pragma once

namespace tirvo {

// Version 1, created in one transaction together with PRAGMA user_version.
inline constexpr const char* kSchemaVersion1 = R"SQL(
CREATE TABLE source (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('log', 'capture', 'recording', 'live-audio', 'command-line', 'import')),
  path TEXT NOT NULL,
  UNIQUE (kind, path)
);
CREATE TABLE station (
  id INTEGER PRIMARY KEY,
  call_sign TEXT NOT NULL UNIQUE
);
-- One row per frame. chars: the 15 hexadecimal digits packed 4 bits each,
-- first digit highest (60 bits); -1 when the frame holds other characters,
-- which then stand in chars_other (empty otherwise). Values are never
-- stored: they are computed from the characters by the decoder.
CREATE TABLE frame (
  id INTEGER PRIMARY KEY,
  chars INTEGER NOT NULL,
  chars_other BLOB NOT NULL,
  utc_ms INTEGER,
  minute_only INTEGER NOT NULL DEFAULT 0,
  source_id INTEGER NOT NULL REFERENCES source (id),
  place INTEGER NOT NULL,
  place_in_line INTEGER NOT NULL DEFAULT 0,
  station_id INTEGER REFERENCES station (id),
  heard BLOB,
  snr_db REAL,
  wpm REAL,
  tone_hz REAL,
  confidence REAL
);
-- The same frame is stored once: with a time, the same characters at the
-- same time (whatever the source); without one, the same characters at the
-- same place of the same source.
CREATE UNIQUE INDEX frame_timed ON frame (utc_ms, chars, chars_other) WHERE utc_ms IS NOT NULL;
CREATE UNIQUE INDEX frame_untimed ON frame (source_id, place, place_in_line, chars, chars_other) WHERE utc_ms IS NULL;
-- A beacon read again without a time (a capture followed again: its text was
-- there before) is the one stored with its arrival time at the same place.
CREATE INDEX frame_timed_place ON frame (source_id, place) WHERE utc_ms IS NOT NULL;

CREATE TABLE channel_limit (
  channel INTEGER PRIMARY KEY CHECK (channel BETWEEN 1 AND 6),
  red_low REAL,
  amber_low REAL,
  amber_high REAL,
  red_high REAL
);

-- Frames to share with a telemetry server, and what became of them. The same
-- frame is the same satellite, time (whole seconds, in ms) and text.
CREATE TABLE share (
  id INTEGER PRIMARY KEY,
  norad INTEGER NOT NULL,
  utc_ms INTEGER NOT NULL,
  minute_only INTEGER NOT NULL DEFAULT 0,
  place_in_line INTEGER NOT NULL DEFAULT 0,
  heard BLOB NOT NULL,
  state TEXT NOT NULL DEFAULT 'waiting' CHECK (state IN ('waiting', 'shared', 'refused')),
  attempts INTEGER NOT NULL DEFAULT 0,
  next_try_ms INTEGER NOT NULL DEFAULT 0,
  claimed_by TEXT,
  lease_until_ms INTEGER,
  http_status INTEGER,
  reply TEXT,
  done_ms INTEGER,
  UNIQUE (norad, utc_ms, heard)
);
CREATE INDEX share_due ON share (state, next_try_ms);
-- Queue folders of the earlier kind (files) taken over, each once.
CREATE TABLE share_takeover (
  folder TEXT PRIMARY KEY,
  taken_ms INTEGER NOT NULL,
  waiting INTEGER NOT NULL,
  shared INTEGER NOT NULL,
  refused INTEGER NOT NULL
);
)SQL";

}  // namespace tirvo
