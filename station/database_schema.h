// database_schema.h - The station database's tables, as plain SQL.
//
// Plain SQL on purpose: a team that outgrows one file loads the same tables
// into PostgreSQL. Types are the portable ones (INTEGER, REAL, TEXT, BLOB);
// "INTEGER PRIMARY KEY" is SQLite's row id, a 64-bit integer.
#pragma once

namespace tirvo {

// Version 1. A new file is made with it and the changes after it, in one
// transaction together with PRAGMA user_version; a file of an earlier
// version is brought up to date the same way when it is opened to write.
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

// Version 2: a source that is a whole file is known by a hash of its bytes,
// whatever its name and whichever way it came in (the window, the command
// line, an import): the same file under two names, or opened by two roads, is
// one source. A source without one (a followed capture, a sound card,
// standard input) is known by its kind and name as before. SQLite cannot drop
// the old UNIQUE (kind, path), so the table is made anew with the same ids.
inline constexpr const char* kSchemaVersion2 = R"SQL(
CREATE TABLE source_v2 (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('log', 'capture', 'recording', 'live-audio', 'command-line', 'import')),
  path TEXT NOT NULL,
  content_sha256 BLOB
);
INSERT INTO source_v2 (id, kind, path) SELECT id, kind, path FROM source;
DROP TABLE source;
ALTER TABLE source_v2 RENAME TO source;
CREATE UNIQUE INDEX source_by_content ON source (content_sha256) WHERE content_sha256 IS NOT NULL;
CREATE UNIQUE INDEX source_by_name ON source (kind, path) WHERE content_sha256 IS NULL;
)SQL";

// Version 3: a frame combined from several stations' recordings of a pass
// says how many heard it and which recordings they were (their file names,
// one a line). Both are NULL for a frame one station heard.
inline constexpr const char* kSchemaVersion3 = R"SQL(
ALTER TABLE frame ADD COLUMN stations INTEGER;
ALTER TABLE frame ADD COLUMN heard_by TEXT;
)SQL";

}  // namespace tirvo
