#!/usr/bin/env python3
"""Tests `qorstat load` against a small HTTP server that plays the engine, and fails where it is told to.

    load_test.py QORSTAT EXAMPLES (once | again | lost | between | changed | away | other | slow | credentials | clock |
                                   shards | stores | labels | records | killed ROUNDS | compared | parts | refused)

once         every row and mark of a load, and nothing on the second one
again        inserts and marks that fail after, before and while they are stored
lost         a server that does not come back, and the load that finishes
between      a server that refuses one insert while another one is on its way
changed      a dump that changes between its two readings
away         a server that is not there at all
other        servers that are something else
slow         a server that does not answer
credentials  who says who loads
clock        a clock that comes later
shards       two servers of a cluster, and one of them away
stores       the newest store of each device
labels       the labels of devices
records      the records of a capture
killed       loads that are killed at random moments and repeated
compared     what compare reads back, beside the same files, and answers that are damaged
parts        a dump that compare reads back in parts
refused      what compare refuses

EXAMPLES is the folder of the examples, for a dump of reports, a store and the records of a capture.
"""

import base64
import collections
import contextlib
import dataclasses
import gzip
import http.server
import json
import os
import pathlib
import random
import re
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

REPORT = struct.Struct("<4BIQ8I")
IDS = ("type_id", "event_id", "component_id", "category_id")

# The limit of every wait, for slow machines. No test requires anything to be fast.
PATIENCE_SECONDS = 300

MARK_COLUMNS = ("device dump kind file taken reports first_timestamp last_timestamp gaps missing trailing_bytes sync_qor "
                "sync_calendar boot_timestamp loads version").split()
BINARY_TYPES = dict(zip(MARK_COLUMNS + ["key", "value"], ("text", "<Q", "<B", "text", "<q", "<Q", "<Q?", "<Q?", "<Q", "<Q", "<B", "<Q?", "<Q?",
                                     "<Q?", "list", "<Q", "text", "text")))


TOO_MUCH_TO_DO = (500, {}, b"Code: 241, e.displayText() = DB::Exception: Memory limit exceeded\n")


class Bytes:
    """Reads binary rows from their start to their end."""

    def __init__(self, data):
        self.data, self.place = data, 0

    def take(self, count):
        assert self.place + count <= len(self.data), "the bytes end early"
        self.place += count
        return self.data[self.place - count:self.place]

    def count(self):
        value = shift = 0
        while True:
            byte = self.take(1)[0]
            value |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                return value

    def text(self):
        return self.take(self.count()).decode()

    def cell(self, kind):
        if kind == "text":
            return self.text()
        if kind == "list":
            return [self.cell("<Q") for _ in range(self.count())]
        if kind.endswith("?"):
            return None if self.take(1) == b"\1" else self.cell(kind[:-1])
        return struct.unpack(kind, self.take(struct.calcsize(kind)))[0]

    @property
    def is_at_end(self):
        return self.place == len(self.data)


NUMBERS = {"UInt8": "B", "UInt32": "I", "UInt64": "Q", "Int64": "q", "Float64": "d"}


def native_rows(data):
    """The rows of blocks of the format Native, as dictionaries."""
    source, rows = Bytes(data), []
    while not source.is_at_end:
        columns, count = source.count(), source.count()
        table = {}
        for _ in range(columns):
            name, kind = source.text(), source.text()
            nulls = bytes(count)
            if kind.startswith("Nullable("):
                kind, nulls = kind[9:-1], source.take(count)
            if kind == "String":
                values = [source.text() for _ in range(count)]
            else:
                number = NUMBERS[kind]
                values = struct.unpack(f"<{count}{number}", source.take(count * struct.calcsize("<" + number)))
            table[name] = [None if null else value for null, value in zip(nulls, values)]
        rows += [dict(zip(table, row)) for row in zip(*table.values())]
    return rows


def binary_rows(data, columns):
    """The rows of the format RowBinary: marks and labels."""
    source, rows = Bytes(data), []
    while not source.is_at_end:
        rows.append({name: source.cell(BINARY_TYPES[name]) for name in columns})
    return rows


def escaped(text):
    return text.replace("\\", "\\\\").replace("'", "\\'")


class Engine:
    """Keeps what is inserted, as the engine does. `faults` says what becomes of the next inserts into a table: "before"
    answers with an error, "after" stores the rows and then does, "cut" stores them and closes the connection, "half"
    stores half of them and closes it, "refused" answers that they are wrong, "held" stores them when `released` is set."""

    def __init__(self, cluster=None, own_shard=1, weight=1):
        self.cluster, self.own_shard, self.weight = cluster, own_shard, weight
        self.tables = collections.defaultdict(list)
        self.present = set()
        self.faults = collections.defaultdict(list)
        self.failing = []    # questions and statements that have one of these texts fail once
        self.cuts = []       # answers to questions that have one of these texts end in their middle, once
        self.always = None   # an answer to everything: (status, headers, body)
        self.silent = False
        self.requests = []   # (statement, headers)
        self.pause = 0.0     # of each insert
        self.released = threading.Event()
        self.lock = threading.Lock()
        self.server = None
        self.port = 0

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self.stop()

    def start(self):
        engine = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                engine.answer(self)

            def log_message(self, *_):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, *_):
                pass  # a loader that was killed

        self.server = Server(("127.0.0.1", self.port), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, args=(0.01,), daemon=True).start()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    @staticmethod
    def body_of(handler):
        body = b""
        while True:
            size = int(handler.rfile.readline(), 16)
            body += handler.rfile.read(size)
            handler.rfile.read(2)
            if size == 0:
                return body

    def answer(self, handler):
        assert handler.headers["Transfer-Encoding"] == "chunked"
        parameters = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(handler.path).query))
        body = self.body_of(handler)
        statement = parameters["query"] if "query" in parameters else body.decode()
        with self.lock:
            self.requests.append((statement, dict(handler.headers)))
        if self.silent:
            time.sleep(PATIENCE_SECONDS)
        if self.always:
            return self.reply(handler, *self.always)
        insert = re.match(r"INSERT INTO qor\.(\w+) \((.*)\) FORMAT (\w+)$", statement)
        if insert:
            return self.insert(handler, insert, body)
        for text in self.failing:
            if text in statement:
                self.failing.remove(text)
                return self.reply(handler, *TOO_MUCH_TO_DO)
        result = self.result(statement).encode()
        for text in self.cuts:
            if text in statement:
                self.cuts.remove(text)
                handler.send_response(200)
                handler.send_header("Content-Length", str(len(result)))
                handler.end_headers()
                handler.wfile.write(result[:len(result) // 2])
                handler.close_connection = True
                return handler.connection.shutdown(socket.SHUT_RDWR)
        return self.reply(handler, 200, {}, result)

    @staticmethod
    def reply(handler, status, headers, body):
        handler.send_response(status)
        for name, value in headers.items():
            handler.send_header(name, value)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)

    def insert(self, handler, insert, body):
        table, columns, form = insert.groups()
        rows = native_rows(body) if form == "Native" else binary_rows(body, columns.split(", "))
        assert rows and list(rows[0]) == columns.split(", "), (table, columns)
        time.sleep(self.pause)
        with self.lock:
            fault = self.faults[table].pop(0) if self.faults[table] else None
        if fault == "held":
            self.released.wait(PATIENCE_SECONDS)
        with self.lock:
            stored = {"before": [], "refused": [], "half": rows[:len(rows) // 2]}.get(fault, rows)
            self.tables[table] += stored
        if fault in ("cut", "half"):
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)
        elif fault == "refused":
            self.reply(handler, 404, {}, b"Code: 60, e.displayText() = DB::Exception: Table is gone\n")
        elif fault in ("before", "after"):
            self.reply(handler, *TOO_MUCH_TO_DO)
        else:
            self.reply(handler, 200, {}, b"")

    def result(self, statement):
        if statement.startswith("SELECT 'qorstat', version()"):
            return "qorstat\t18.16.1\n"
        if statement.startswith("SELECT engine FROM system.tables"):
            is_there = "dumps" in self.present and "'qor'" in statement
            return ("Distributed\n" if self.cluster else "View\n") if is_there else ""
        if "FROM system.tables" in statement:
            return "".join(name + "\n" for name in self.present)
        if "FROM system.clusters WHERE" in statement:
            if f"'{self.cluster}'" not in statement:
                return ""
            return "".join(f"{shard}\t{self.weight}\t{int(shard == self.own_shard)}\n" for shard in (1, 2))
        if "FROM system.clusters" in statement:
            return f"{self.cluster}\n" if self.cluster else ""
        made = re.search(r"CREATE (?:TABLE|VIEW) IF NOT EXISTS qor\.(\w+)", statement)
        if made:
            self.present.add(made[1])
        if re.search(r"^CREATE (TABLE|VIEW|DATABASE) ", statement, re.M):
            return ""
        if (rows := self.read_back(statement)) is not None:
            return "".join("\t".join(self.cell(value) for value in row) + "\n" for row in rows)
        asked = re.match(r"SELECT device, key, value, version FROM qor\.labels_data WHERE device IN \((.*)\) FORMAT TabSeparated$",
                         statement)
        if asked:
            devices = re.findall(r"'((?:[^'\\]|\\.)*)'", asked[1])
            return "".join(f"{escaped(row['device'])}\t{row['key']}\t{escaped(row['value'])}\t{row['version']}\n"
                           for row in self.tables["labels_data"] if escaped(row["device"]) in devices)
        asked = re.match(r"SELECT (.*) FROM qor\.dumps_data WHERE dump IN \(([\d,]+)\) FORMAT TabSeparated$", statement)
        assert asked, statement
        hashes = {int(text) for text in asked[2].split(",")}

        def cell(value):
            return "\\N" if value is None else str(value).replace(" ", "")

        return "".join("\t".join(cell(row[name]) for name in asked[1].split(", ")) + "\n"
                       for row in self.tables["dumps_data"] if row["dump"] in hashes)

    @staticmethod
    def cell(value):
        if isinstance(value, str):
            return escaped(value)
        return str(value).replace(" ", "")

    def read_back(self, statement):
        """The rows of a question of compare; nothing for another one."""
        numbers = [list(map(int, one.split(","))) for one in re.findall(r"[\[(]([\d,]+)[\])]", statement)]
        texts = [text.replace("\\'", "'").replace("\\\\", "\\") for text in re.findall(r"'((?:[^'\\]|\\.)*)'", statement)]
        marks = self.tables["dumps_data"]
        if statement.startswith("SELECT device, sum(most) FROM"):
            contents = {}
            for mark in marks:
                key = mark["device"], mark["dump"]
                contents[key] = max(contents.get(key, 0), mark["reports"])
            devices = collections.Counter()
            for (device, _), reports in contents.items():
                devices[device] += reports
            return sorted(devices.items(), key=lambda row: row[0].encode())
        if statement.startswith("SELECT device, key, argMax(value, version) FROM"):
            return sorted((*key, value) for key, value in self.labels().items())
        if statement.startswith("SELECT kind, device, dump, file,"):
            columns = "kind device dump file taken reports loads version".split()
            found = [mark for mark in marks if mark["device"] in texts]
            found.sort(key=lambda mark: (mark["device"].encode(), mark["dump"], mark["version"], mark["kind"]))
            return [[mark[name] for name in columns] for mark in found]
        if statement.startswith("SELECT load, "):
            table = re.search(r"FROM qor\.(\w+)", statement)[1]
            columns = re.match("SELECT (.*?) FROM", statement)[1].split(", ")
            found = [row for row in self.tables[table] if row["load"] in numbers[0] and ("raw" not in columns or row["raw"])]
            order = re.search("ORDER BY (.*) FORMAT", statement)[1].split(", ")
            return [[row[name] for name in columns] for row in sorted(found, key=lambda row: [row[name] for name in order])]
        if statement.startswith("SELECT transform(load, "):
            places, dumps, loads = dict(zip(*numbers[:2])), *numbers[-2:]
            columns = re.search(r" AS row, (.*) FROM", statement)[1].split(", ")
            part = re.search(r"BETWEEN (\d+) AND (\d+)", statement)
            found = []
            for row in self.tables["reports_data"]:
                place = (row["place"] + row["sequence_num"]) % (1 << 64)
                if row["device"] in texts and row["dump"] in dumps and row["load"] in loads and \
                        (not part or int(part[1]) <= place <= int(part[2])):
                    found.append([places[row["load"]], place, *(row[name] for name in columns)])
            random.Random(1).shuffle(found)
            return sorted(found, key=lambda row: row[:2])
        return None

    def inserts(self):
        return [statement for statement, _ in self.requests if statement.startswith("INSERT")]

    def newest_marks(self):
        """The marks that count, by kind, device and hash."""
        marks = {}
        for mark in sorted(self.tables["dumps_data"], key=lambda mark: mark["version"]):
            marks[mark["kind"], mark["device"], mark["dump"]] = mark
        return marks

    def labels(self):
        """The newest values, by device and key."""
        rows = sorted(self.tables["labels_data"], key=lambda row: row["version"])
        return {(row["device"], row["key"]): row["value"] for row in rows}

    def counted(self, table):
        """The rows that a mark names."""
        loads = {load for mark in self.newest_marks().values() for load in mark["loads"]}
        return [row for row in self.tables[table] if row["load"] in loads]


@dataclasses.dataclass
class Program:
    path: str
    examples: pathlib.Path
    folder: pathlib.Path

    def command(self, engines, inputs, options=()):
        to = [word for engine in engines for word in ("--to", engine if isinstance(engine, str) else engine.url)]
        return [self.path, "load", *to, *options, *map(str, inputs)]

    def surroundings(self, environment):
        home = {"HOME": str(self.folder), "TZ": "UTC"}
        kept = {name: value for name, value in os.environ.items() if not name.startswith("QORSTAT_")}
        return {**kept, **home, **environment}

    def load(self, engines, inputs, *options, code=0, environment=None):
        """The output and the messages of a load that ends with this exit code."""
        done = subprocess.run(self.command(engines, inputs, options), capture_output=True, text=True, check=False,
                              env=self.surroundings(environment or {}), timeout=PATIENCE_SECONDS)
        assert done.returncode == code, (done.returncode, done.stdout, done.stderr)
        return done.stdout, done.stderr

    def compare(self, *words, code=0, environment=None):
        """The output and the messages of a comparison that ends with this exit code."""
        done = subprocess.run([self.path, "compare", *map(str, words)], capture_output=True, text=True, check=False,
                              env=self.surroundings(environment or {}), timeout=PATIENCE_SECONDS)
        assert done.returncode == code, (done.returncode, done.stdout, done.stderr)
        return done.stdout, done.stderr

    def dump(self, name, reports, seed=1):
        """A dump of reports with random payloads."""
        generator = random.Random(f"{name}{seed}")
        bytes_of = b"".join(
            REPORT.pack(1, 2, 3, 4, number, 1000 * number, *(generator.randrange(1 << 32) for _ in range(8)))
            for number in range(reports))
        path = self.folder / name
        path.write_bytes(gzip.compress(bytes_of) if name.endswith(".gz") else bytes_of)
        return path


def plain(path):
    data = path.read_bytes()
    return gzip.decompress(data) if path.suffix == ".gz" else data


def expect_exact(engine, dumps):
    """Every report of the dumps counts once, in its place, and nothing else does."""
    counted = collections.defaultdict(list)
    for row in sorted(engine.counted("reports_data"), key=lambda row: (row["place"] + row["sequence_num"]) % (1 << 64)):
        counted[row["device"]].append(REPORT.pack(*(row[name] for name in IDS), row["sequence_num"], row["timestamp"],
                                                  *(row[f"w{word}"] for word in range(8))))
    expected = {path.name.split(".")[0]: plain(path) for path in dumps}
    assert {device: b"".join(reports) for device, reports in counted.items()} == \
        {device: data for device, data in expected.items() if data}, "the rows that count are not those of the dumps"
    marks = [mark for mark in engine.newest_marks().values() if mark["kind"] == 0]
    assert {mark["device"]: mark["reports"] for mark in marks} == \
        {device: len(data) // REPORT.size for device, data in expected.items()}


def check_once(program):
    example = program.examples / "reports" / "drvx.bin"
    dumps = [program.dump("a.bin", 1000), program.dump("b.bin.gz", 2000), program.dump("empty.bin", 0)]
    with Engine() as engine:
        out, err = program.load([engine], [*dumps, dumps[0], example])
        reports = 3000 + example.stat().st_size // 48
        assert out == f"loaded 4 dumps with {reports} reports; 1 there already\n" and err == "", (out, err)
        expect_exact(engine, [*dumps, example])
        assert len([one for one in engine.inserts() if "reports_data" in one]) == 1, "dumps share an insert"
        mark = next(mark for mark in engine.newest_marks().values() if mark["device"] == "a")
        assert (mark["file"], mark["first_timestamp"], mark["last_timestamp"], mark["gaps"], mark["trailing_bytes"]) == \
            (str(dumps[0]), 0, 999_000, 0, 0), mark
        assert {"reports", "dumps", "scalar", "distribution", "records"} <= engine.present, engine.present

        before = len(engine.requests)
        out, err = program.load([engine], [program.folder, example])
        assert out == "loaded 0 dumps with 0 reports; 4 there already\n" and err == "", (out, err)
        assert not [one for one, _ in engine.requests[before:] if not one.startswith("SELECT")]

        # The same content of another device is another dump. What is torn is loaded without its end, and said.
        torn = program.folder / "torn.bin"
        torn.write_bytes(plain(dumps[0]) + bytes(5))
        out, err = program.load([engine], [torn], "--device", "other")
        assert "5" in err and out == "loaded 1 dump with 1000 reports\n", (out, err)
        out, _ = program.load([engine], [dumps[0]], "--device", "other")
        assert out == "loaded 1 dump with 1000 reports\n", out

        # What cannot be read is named, and the others are loaded.
        broken = program.folder / "broken.bin.gz"
        broken.write_bytes(dumps[1].read_bytes()[:-9])
        other = program.dump("c.bin", 10)
        out, err = program.load([engine], [broken, other], code=1)
        assert out == "loaded 1 dump with 10 reports\n" and err.count("\n") == 1 and str(broken) in err, (out, err)
        assert not [mark for mark in engine.newest_marks().values() if mark["device"] == "broken"]


def check_again(program):
    dumps = [program.dump(f"d{number}.bin", 100 + number) for number in range(5)]
    for table in ("reports_data", "dumps_data"):
        for faults in (["before"], ["after"], ["cut"], ["half", "cut", "after"]):
            with Engine() as engine:
                engine.faults[table] = list(faults)
                out, err = program.load([engine], dumps)
                assert out == f"loaded 5 dumps with {sum(range(100, 105))} reports\n", out
                assert err.count("trying again") == 1 and err.count("\n") == 1, err
                expect_exact(engine, dumps)
                stored = len(engine.tables["reports_data"])
                assert stored > 510 or table == "dumps_data" or faults == ["before"], "the fault left no rows"
                out, _ = program.load([engine], dumps)
                assert "5 there already" in out, out
                assert len(engine.tables["reports_data"]) == stored
    for text in ("SELECT 'qorstat'", "FROM system.clusters", "FROM system.tables", "CREATE TABLE", "dumps_data WHERE dump IN"):
        with Engine("fleet", 1) as first, Engine("fleet", 2) as second:
            second.failing = [text]
            out, err = program.load([first, second], dumps, "--cluster", "fleet")
            assert not second.failing and out == f"loaded 5 dumps with {sum(range(100, 105))} reports\n", (text, out)
            assert err.count("trying again") == 1 and err.count("\n") == 1 and second.url in err, (text, err)


def check_lost(program):
    dumps = [program.dump(f"d{number}.bin", 50) for number in range(25)]
    for table in ("reports_data", "dumps_data"):
        with Engine() as engine:
            engine.faults[table] = ["after"] * 1000
            out, err = program.load([engine], dumps, "--retry-for", "0.5", code=1)
            assert out == "loaded 0 dumps with 0 reports\n", out
            first, last = err.splitlines()
            assert "trying again" in first and last.startswith("qorstat: 25 inputs not loaded ("), err
            assert str(dumps[0]) in last and last.count(".bin") == 20 and "and 5 more): " + engine.url in last, last
            assert "Memory limit exceeded" in last, last
            engine.faults.clear()
            out, err = program.load([engine], dumps)
            assert err == "" and ("25 there already" in out if table == "dumps_data" else "loaded 25 dumps" in out), out
            expect_exact(engine, dumps)


def check_between(program):
    """What the loader passes over after the refusal must not be marked by the thread whose insert is still on its way."""
    dumps = [program.dump(f"d{number}.bin", 20) for number in range(600)]
    with Engine() as engine:
        engine.faults["reports_data"] = ["held", "refused"]

        def release_later(statement):
            # Marks are asked for in groups: those of the second one when the first one has been passed over.
            asked = [one for one, _ in engine.requests if "dumps_data WHERE dump IN" in one]
            if len(asked) == 2:
                engine.released.set()
            return Engine.result(engine, statement)

        engine.result = release_later
        out, err = program.load([engine], dumps, "--insert-rows", "100", code=1)
        assert engine.released.is_set() and "Table is gone" in err, (out, err)
        marks = engine.newest_marks().values()
        assert len(engine.counted("reports_data")) == sum(mark["reports"] for mark in marks), "a mark without its rows"
        assert out == f"loaded {len(marks)} dumps with {20 * len(marks)} reports\n" and 0 < len(marks) < 12, (out, err)
        program.load([engine], dumps)
        expect_exact(engine, dumps)


def check_changed(program):
    dump = program.dump("a.bin", 1000)
    other = program.dump("b.bin", 10)
    with Engine() as engine:

        def change_then_answer(statement):
            if "dumps_data WHERE dump IN" in statement:
                with open(dump, "r+b") as file:
                    file.seek(48 * 500)
                    file.write(b"\xff" * 48)
            return Engine.result(engine, statement)

        engine.result = change_then_answer
        out, err = program.load([engine], [dump, other], code=1)
        assert out == "loaded 1 dump with 10 reports\n", out
        assert err == f"qorstat: {dump}: changed while it was loaded\n", err
        expect_exact(engine, [other])
        program.load([engine], [dump, other])
        expect_exact(engine, [dump, other])


def check_away(program):
    dump = program.dump("a.bin", 10)
    with Engine() as engine:
        engine.stop()
        out, err = program.load([engine], [dump], "--retry-for", "0", code=1)
        assert out == "" and err.count("\n") == 1 and engine.url in err, (out, err)
        threading.Timer(1, engine.start).start()
        out, err = program.load([engine], [dump])
        assert out == "loaded 1 dump with 10 reports\n" and "trying again" in err, (out, err)
        expect_exact(engine, [dump])


def check_other(program):
    dump = program.dump("a.bin", 10)
    with Engine() as elsewhere, Engine() as engine:
        for answer, said in (
            ((200, {}, b"<html>It works!</html>\n"), "not a ClickHouse server"),
            ((200, {}, b""), "not a ClickHouse server"),
            ((200, {}, b"qorstat\n"), "not a ClickHouse server"),
            ((200, {}, b"\x1b[2Jqorstat\t1\t2\n"), "not a ClickHouse server"),
            ((404, {}, b"<html>\n"), "not a ClickHouse server: it answers with HTTP status 404"),
            ((302, {"Location": elsewhere.url}, b""), "not a ClickHouse server: it answers with HTTP status 302"),
            ((401, {}, b"go away"), "does not let this user in"),
            ((404, {}, b"Code: 60, e.displayText() = DB::Exception: Table\x1b[2J is missing\nmore"), "Table"),
            ((404, {}, b"Code: 60, " + b"x" * 100_000), "xxx[...]"),
            ((200, {}, b"x" * (17 << 20)), "more than 16 MiB"),
        ):
            engine.always = answer
            out, err = program.load([engine], [dump], "--retry-for", "0", code=1)
            assert out == "" and err.count("\n") == 1 and said in err and engine.url in err, (answer[0], out, err)
            assert "\x1b" not in err, "a server writes to the terminal"
        assert not elsewhere.requests, "a redirection was followed"
        # An engine that turns into something else, and hostile marks.
        engine.always = None
        for row in ("0\ta\t1\n", "0\ta\t1\t1\t\\N\t\\N\t\\N\t[1,x]\t1\n", "9\ta\t1\t1\t\\N\t\\N\t\\N\t[1]\t1\n",
                    "0\ta\t1\t1\t\\N\t\\N\t\\N\t1\t1\n", "no line"):
            engine.result = lambda statement, row=row: (row if "dumps_data WHERE dump IN" in statement
                                                        else Engine.result(engine, statement))
            out, err = program.load([engine], [dump], code=1)
            assert out == "loaded 0 dumps with 0 reports\n" and err.count("\n") == 1 and "1 input not loaded" in err, err
            assert not engine.inserts()
    for url, said in (("http://name:secret@127.0.0.1:1", "QORSTAT_CLICKHOUSE_PASSWORD"),
                      ("name:secret@127.0.0.1:1", "QORSTAT_CLICKHOUSE_PASSWORD"),
                      ("file:///etc/passwd", "expected http://HOST:PORT"), ("http://", "expected http://HOST:PORT"),
                      ("127.0.0.1:8123", "expected http://HOST:PORT"), ("http://a/?query=x", "without a user, password or query"),
                      ("http://a/?password=secret", "QORSTAT_CLICKHOUSE_PASSWORD"),
                      ("http:///name:secret@a", "QORSTAT_CLICKHOUSE_PASSWORD"), ("http://a/#secret", "without a user")):
        out, err = program.load([url], [dump], code=2)
        assert out == "" and said in err and "secret" not in err, err
    program.load(["http://a", "http://b"], [dump], code=2)
    program.load([], [dump], code=2)
    program.load(["http://a"], [], code=2)
    for options in (("--database", "a;b"), ("--database", "1a"), ("--cluster", "a'b"), ("--connections", "0"),
                    ("--connections", "17"), ("--insert-rows", "0"), ("--insert-rows", "16777217")):
        program.load(["http://a"], [dump], *options, code=2)


def check_slow(program):
    dump = program.dump("a.bin", 10)
    with Engine() as engine:
        engine.silent = True
        out, err = program.load([engine], [dump], "--retry-for", "0", "--timeout", "1", code=1)
        assert out == "" and err.count("\n") == 1 and engine.url in err, (out, err)


def check_credentials(program):
    dump = program.dump("a.bin", 10)

    def sent(engine):
        return {headers.get("Authorization") for _, headers in engine.requests}

    def basic(text):
        return {"Basic " + base64.b64encode(text.encode()).decode()}

    with Engine() as engine:
        program.load([engine], [dump])
        assert sent(engine) == {None}
    name = {"QORSTAT_CLICKHOUSE_USER": "loader", "QORSTAT_CLICKHOUSE_PASSWORD": "s:e c"}
    with Engine() as engine:
        program.load([engine], [dump], environment=name)
        assert sent(engine) == basic("loader:s:e c")
    (program.folder / ".netrc").write_text("machine 127.0.0.1 login other password hidden\n")
    with Engine() as engine:
        program.load([engine], [dump])
        assert sent(engine) == basic("other:hidden")
    with Engine() as engine:
        program.load([engine], [dump], environment=name)
        assert sent(engine) == basic("loader:s:e c")
        engine.always = (401, {}, b"Code: 193, e.displayText() = DB::Exception: Wrong password for user loader\n")
        before = len(engine.requests)
        _, err = program.load([engine], [dump], environment=name, code=1)
        assert "Wrong password" in err and len(engine.requests) == before + 1, "a refusal is not tried again"


def check_clock(program):
    dump = program.dump("a.bin", 100)
    with Engine() as engine:
        program.load([engine], [dump])
        (first,) = engine.newest_marks().values()
        assert (first["sync_qor"], first["sync_calendar"], first["boot_timestamp"]) == (None, None, None)
        out, _ = program.load([engine], [dump], "--time-sync", "qor=5,calendar=7")
        assert out == "loaded 0 dumps with 0 reports; 1 mended\n", out
        out, _ = program.load([engine], [dump], "--boot-time", "9")
        assert out == "loaded 0 dumps with 0 reports; 1 mended\n", out
        (mark,) = engine.newest_marks().values()
        assert (mark["sync_qor"], mark["sync_calendar"], mark["boot_timestamp"]) == (5, 7, 9), mark
        assert mark["loads"] == first["loads"] and mark["version"] > first["version"]
        for options in ((), ("--time-sync", "qor=5,calendar=7"), ("--boot-time", "9")):
            out, _ = program.load([engine], [dump], *options)
            assert out == "loaded 0 dumps with 0 reports; 1 there already\n", out
        assert len([one for one in engine.inserts() if "reports_data" in one]) == 1
        expect_exact(engine, [dump])
        # A machine whose clock is ahead has written the last mark.
        engine.tables["dumps_data"][-1]["version"] = 1 << 63
        out, _ = program.load([engine], [dump], "--boot-time", "11")
        assert out == "loaded 0 dumps with 0 reports; 1 mended\n", out
        (mark,) = engine.newest_marks().values()
        assert mark["boot_timestamp"] == 11 and mark["version"] == (1 << 63) + 1, mark
        # The same clocks with the first load.
        program.load([engine], [program.dump("b.bin", 10)], "--time-sync", "qor=5,calendar=7", "--boot-time", "9")
        mark = engine.tables["dumps_data"][-1]
        assert (mark["device"], mark["sync_qor"], mark["sync_calendar"], mark["boot_timestamp"]) == ("b", 5, 7, 9), mark


def check_shards(program):
    dumps = [program.dump(f"d{number}.bin", 20) for number in range(12)]
    cluster = ("--cluster", "fleet")
    with Engine("fleet", 1) as first, Engine("fleet", 2) as second:
        second.stop()
        out, err = program.load([second, first], dumps, *cluster, "--retry-for", "0", code=1)
        lost = 12 - len(first.newest_marks())
        assert 0 < lost < 12 and f"qorstat: {lost} inputs not loaded (" in err and second.url in err, err
        assert not second.tables
        second.start()
        out, err = program.load([second, first], dumps, *cluster)
        assert out == f"loaded {lost} dumps with {20 * lost} reports; {12 - lost} there already\n" and not err, (out, err)
        # Where each device went: sipHash64(device) % 2, which an engine has computed.
        assert [number for number in range(12) if any(mark["device"] == f"d{number}" for mark in
                                                      first.newest_marks().values())] == FIRST_SHARD
        expect_exact(first, [dumps[number] for number in FIRST_SHARD])
        expect_exact(second, [dump for number, dump in enumerate(dumps) if number not in FIRST_SHARD])
        for urls, said in (([first], "must name a server of each"), ([first, first], "in the same shard as")):
            _, err = program.load(urls, dumps, *cluster, code=1)
            assert said in err and err.count("\n") == 1, err
        _, err = program.load([first, second], dumps, "--cluster", "other", code=1)
        assert 'knows no cluster "other"; it knows fleet' in err, err
        for engine, said in ((Engine("fleet", 2, weight=3), "describes the cluster otherwise than " + first.url),
                             (Engine("fleet", 2, weight=0), "has a weight"),
                             (Engine("fleet", 3), "is not in one shard of the cluster, but in 0")):
            with engine:
                _, err = program.load([first, engine], dumps, *cluster, code=1)
                assert said in err and engine.url in err and err.count("\n") == 1, err
                assert not engine.inserts()


FIRST_SHARD = [0, 2, 4, 8, 10, 11]


def check_stores(program):
    store = program.folder / "phone.db"
    batch = program.examples / "analytics"
    names = sorted(batch.glob("*.bin"))
    assert names, "no example of a batch"

    def publish(name):
        subprocess.run([program.path, "publish", str(name), "--store", str(store)], check=True, capture_output=True,
                       env=program.surroundings({}))

    def newest(engine, table):
        marks = [mark for mark in engine.tables["dumps_data"] if mark["kind"] == 2]
        mark = max(marks, key=lambda mark: (mark["taken"], mark["version"]))
        return [row for row in engine.tables[table] if row["load"] in mark["loads"]]

    def expect(engine):
        told = subprocess.run([program.path, "metrics", "--json", str(store)], check=True, capture_output=True, text=True)
        contents = json.loads(told.stdout)
        scalars = {row["key"]: row["value"] for row in newest(engine, "scalar_data")}
        distributions = collections.defaultdict(dict)
        for row in newest(engine, "distribution_data"):
            distributions[row["key"]][row["value"]] = row["count"]
        assert scalars == {entry["key"]: entry["value"] for entry in contents["scalars"]}, scalars
        assert {key: sorted(values.items()) for key, values in distributions.items()} == \
            {entry["key"]: sorted((pair["value"], pair["count"]) for pair in entry["values"])
             for entry in contents["distributions"]}

    publish(names[0])
    with Engine() as engine:
        out, _ = program.load([engine], [store], "--taken", "1000")
        assert out.startswith("loaded 1 store with"), out
        expect(engine)
        out, _ = program.load([engine], [store], "--taken", "1000")
        assert "1 there already" in out, out
        publish(names[0])
        program.load([engine], [store])
        expect(engine)
        # An older one does not replace a newer one.
        program.load([engine], [store], "--taken", "1500")
        expect(engine)
        assert {row["device"] for row in engine.tables["scalar_data"]} == {"phone"}
        # What a store had once counts again when it is the newest that was taken.
        earlier = program.folder / "earlier" / "phone.db"
        earlier.parent.mkdir()
        shutil.copy(store, earlier)
        publish(names[0])
        later = str(1 << 60)
        for file, taken in ((store, later), (earlier, str((1 << 60) + 1))):
            out, _ = program.load([engine], [file], "--taken", taken)
            assert out.startswith("loaded 1 store with"), out
        store = earlier
        expect(engine)
        # Another count at the same time is another content.
        for change in ("UPDATE distribution SET count = count + 1", "UPDATE scalar SET value = value + 1"):
            with contextlib.closing(sqlite3.connect(store)) as changed, changed:
                changed.execute(change)
            out, _ = program.load([engine], [store], "--taken", str((1 << 60) + 1))
            assert out.startswith("loaded 1 store with"), (change, out)
            expect(engine)


def check_records(program):
    """Beside what show says of the same records, of which a file has many."""
    device = pathlib.Path(__file__).resolve().parents[2] / "data" / "small.toml"
    file = program.folder / "phone.qorstate"
    with open(file, "wb") as records:
        subprocess.run([program.path, "capture", device, "-o", "-"], check=True, stdout=records, stderr=subprocess.DEVNULL)
    told = subprocess.run([program.path, "show", "--json", file], check=True, capture_output=True, text=True)
    shown = json.loads(told.stdout)
    assert len(shown) > 2 and shown[0] != shown[1]
    with Engine() as engine:
        out, err = program.load([engine], [file])
        rows = engine.counted("records_data")
        assert [json.loads(row["content"]) for row in rows] == shown
        assert [(row["device"], row["file"], row["number"], row["title"]) for row in rows] == \
            [(program.folder.name, str(file), number, record["title"]) for number, record in enumerate(shown, 1)]
        # Each record without reports is there byte for byte.
        raw = [bytes.fromhex(row["raw"]) for row in rows]
        assert [len(one) > 200 for one in raw] == [row["reports"] == 0 for row in rows] and any(raw), rows
        data, place = file.read_bytes(), 0
        for one in filter(None, raw):
            place = data.index(one, place) + len(one)
            assert struct.unpack_from("<I", one, 4) == (len(one) - 200,), one[:8]
        reports = sum(row["reports"] for row in rows)
        assert reports == len(engine.counted("reports_data")) > 0
        assert out == f"loaded 1 record file with {reports} reports\n" and err == "", (out, err)
        (mark,) = engine.newest_marks().values()
        assert (mark["kind"], mark["reports"]) == (1, reports) and mark["sync_qor"] is not None, mark
        out, _ = program.load([engine], [file])
        assert out == "loaded 0 dumps with 0 reports; 1 there already\n", out


def check_killed(program, rounds="6", seed="1"):
    generator = random.Random(int(seed))
    dumps = [program.dump(f"d{number}.bin", 4000) for number in range(20)]
    small = ("--insert-rows", "3000")  # so that dumps are spread over inserts
    for number in range(int(rounds)):
        with Engine() as engine:
            engine.pause = 0.02
            interrupted = 0
            for _ in range(3):
                running = subprocess.Popen(program.command([engine], dumps, small), stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, env=program.surroundings({}))
                time.sleep(generator.uniform(0.0, 0.6))
                running.send_signal(signal.SIGKILL)
                interrupted += running.wait() == -signal.SIGKILL
            time.sleep(0.3)  # what the engine has received, it may still store
            program.load([engine], dumps, *small)
            expect_exact(engine, dumps)
            print(f"round {number}: {interrupted} killed, {len(engine.tables['reports_data'])} rows stored")


def check_labels(program):
    dumps = [program.dump(f"{name}.bin", 20) for name in ("a", "b", "it's\\")]
    with Engine() as engine:
        out, err = program.load([engine], dumps[:2], "--label", "firmware=7", "--label", "site=a = b, 'c'\\")
        assert out == "loaded 2 dumps with 40 reports; 2 devices labelled\n" and err == "", (out, err)
        site = "a = b, 'c'\\"
        assert engine.labels() == {("a", "firmware"): "7", ("a", "site"): site, ("b", "firmware"): "7", ("b", "site"): site}
        # The same again, also of what is there already, writes nothing.
        before = len(engine.inserts())
        out, _ = program.load([engine], dumps[:2], "--label", "firmware=7")
        assert out == "loaded 0 dumps with 0 reports; 2 there already\n" and len(engine.inserts()) == before, out
        # A newer value counts, of the devices that are named, and an older one does again when it is loaded again.
        for value in ("8", "7", "8"):
            out, _ = program.load([engine], dumps[1:], "--label", f"firmware={value}")
            assert out.endswith("; 2 devices labelled\n"), out
            assert engine.labels()["a", "firmware"] == "7" and engine.labels()["b", "firmware"] == value
            assert engine.labels()["it's\\", "firmware"] == value and engine.labels()["b", "site"] == site
        # A machine whose clock is ahead has written the last value.
        engine.tables["labels_data"][-1]["version"] = 1 << 63
        out, _ = program.load([engine], dumps, "--label", "firmware=9")
        assert out.endswith("; 3 there already; 3 devices labelled\n"), out
        assert set(value for (_, key), value in engine.labels().items() if key == "firmware") == {"9"}
        # What fails is tried again, and what cannot be labelled is not loaded either.
        engine.failing = ["FROM qor.labels_data"]
        engine.faults["labels_data"] = ["after", "cut"]
        out, err = program.load([engine], dumps, "--label", "firmware=10")
        assert out.endswith("; 3 there already; 3 devices labelled\n") and err.count("trying again") == 2, (out, err)
        assert set(value for (_, key), value in engine.labels().items() if key == "firmware") == {"10"}
        engine.faults["labels_data"] = ["refused"]
        other = program.dump("c.bin", 20)
        out, err = program.load([engine], [other], "--label", "firmware=10", code=1)
        assert out == "loaded 0 dumps with 0 reports\n" and "1 input not loaded" in err and "Table is gone" in err, (out, err)
        assert "c" not in {mark["device"] for mark in engine.newest_marks().values()}
        # What is no label.
        before = len(engine.requests)
        for label, said in (("firmware", "expected KEY=VALUE"), ("=7", "expected as the key"), ("1a=7", "expected as the key"),
                            ("a b=7", "expected as the key"), ("Not=7", "expected as the key"), ("k" * 65 + "=7", "expected as the key"),
                            ("a=", "expected as the value"), ("a=" + "x" * 257, "expected as the value"),
                            ("a=x\ty", "expected as the value"), ("a=\udcff", "expected as the value")):
            out, err = program.load([engine], dumps, "--label", label, code=2)
            assert out == "" and said in err and "--label" in err and err.startswith("qorstat: "), (label, err)
        _, err = program.load([engine], dumps, "--label", "a=1", "--label", "a=1", code=2)
        assert "--label has the key a twice" in err, err
        assert len(engine.requests) == before, "nothing is asked before"


def folders_of_sides(program):
    """The folders of two sides: each has a folder for each of its devices, with dumps, a capture and a store."""
    reports = plain(program.examples / "reports" / "drvx.bin")
    device = pathlib.Path(__file__).resolve().parents[2] / "data" / "small.toml"
    batch = min((program.examples / "analytics").glob("*.bin"))
    generator = random.Random(1)
    sides = [program.folder / "old", program.folder / "new"]
    quiet = {"check": True, "capture_output": True, "env": program.surroundings({})}
    for side in sides:
        for number in range(4):
            folder = side / f"{side.name} it's\\{number}"
            folder.mkdir(parents=True)
            rows = [reports[place:place + REPORT.size] for place in range(0, len(reports), REPORT.size)]
            rows = rows[generator.randrange(20):]
            (folder / "first.bin").write_bytes(b"".join(rows))
            # Also numbers and times that go back, and reports that are there twice.
            generator.shuffle(rows)
            (folder / "second.bin").write_bytes(b"".join(rows[:40] + rows[:3] + rows[:1]))
            (folder / "none.bin").write_bytes(b"")
            if side.name == "new" or number:
                with open(folder / "all.qorstate", "wb") as records:
                    subprocess.run([program.path, "capture", device, "-o", "-"], stdout=records, check=True,
                                   stderr=subprocess.DEVNULL)
            for _ in range(1 + number):
                subprocess.run([program.path, "publish", str(batch), "--store", str(folder / "phone.db")], **quiet)
    return sides


@contextlib.contextmanager
def loaded_sides(program):
    """An engine with both sides, and what compare says of their files."""
    sides = folders_of_sides(program)
    with Engine() as engine:
        for side in sides:
            for folder in sorted(side.iterdir()):
                program.load([engine], [folder], "--device", folder.name, "--label", f"side={side.name}", "--insert-rows", "64")
        expected, err = program.compare("--json", "--all", "--device-by", "folder", sides[0], "--", sides[1])
        assert err == "" and json.loads(expected)["compared"] > 100, (expected, err)
        yield engine, expected


BOTH = ("--a", "side = old", "--b", "side = new", "--json", "--all")
ASKED = ("system.tables", "sum(most)", "argMax", "SELECT kind, device", "scalar_data", "distribution_data", "records_data",
         "reports_data")


def check_compared(program):
    with loaded_sides(program) as (engine, expected):
        assert program.compare("--from", engine.url, *BOTH) == (expected, "")
        # A device is labelled anew, and what is loaded again counts once.
        old = program.folder / "old"
        program.load([engine], [old / "old it's\\1"], "--device", "old it's\\1", "--label", "side=new", "--boot-time", "9")
        out, _ = program.compare("--from", engine.url, *BOTH)
        assert [json.loads(out)[side]["devices"] for side in "ab"] == [3, 5] and out != expected
        program.load([engine], [old / "old it's\\1"], "--device", "old it's\\1", "--label", "side=old")
        # Of several marks of a content the newest counts, and of several stores the one that was taken last.
        engine.tables["dumps_data"] += [{**mark, "loads": [7], "version": 1} for mark in engine.tables["dumps_data"]]
        other = program.folder / "other.db"
        shutil.copy(old / "old it's\\1" / "phone.db", other)
        with contextlib.closing(sqlite3.connect(other)) as store, store:
            store.execute("UPDATE scalar SET value = value + 1")
        for taken, is_same in (("2020-01-01T00:00:00Z", True), ("2090-01-01T00:00:00Z", False)):
            program.load([engine], [other], "--device", "old it's\\1", "--taken", taken)
            out, _ = program.compare("--from", engine.url, *BOTH)
            assert (out == expected) == is_same, taken
        program.load([engine], [old / "old it's\\1"], "--device", "old it's\\1", "--taken", "2095-01-01T00:00:00Z")
        # Rows that no mark names do not count.
        engine.tables["reports_data"] += [{**row, "load": 7} for row in engine.tables["reports_data"][:50]]
        assert program.compare("--from", engine.url, *BOTH) == (expected, "")
        # What passes is tried again: also an answer that has begun.
        for text in ASKED:
            engine.failing, engine.cuts = [text], []
            out, err = program.compare("--from", engine.url, *BOTH)
            assert out == expected and err.count("trying again") == 1 and err.count("\n") == 1, (text, err)
            engine.failing, engine.cuts = [], [text]
            out, err = program.compare("--from", engine.url, *BOTH)
            assert out == expected and err.count("trying again") == 1 and err.count("\n") == 1 and not engine.cuts, (text, err)
        # One side is kept, and the other is compared with it.
        kept = program.folder / "old.qorbase"
        program.compare("--from", engine.url, "--a", "side = old", "--save-baseline", kept)
        assert program.compare("--from", engine.url, "--baseline", kept, *BOTH[2:]) == (expected, "")
        assert not [one for one, _ in engine.requests if "INSERT" not in one and "CREATE" not in one and "SELECT" not in one]


REPORTS_AT_ONCE = 1 << 21


def check_parts(program):
    with Engine() as engine:
        engine.present = {"dumps"}
        counts = {"long": REPORTS_AT_ONCE + 3, "short": 5}
        for load, (device, reports) in enumerate(counts.items(), 1):
            engine.tables["dumps_data"].append({"kind": 0, "device": device, "dump": load, "file": f"{device}.bin", "taken": 0,
                                                "reports": reports, "loads": [load], "version": 1})
            engine.tables["labels_data"].append({"device": device, "key": "side", "value": device, "version": 1})
        asked = []

        def result(statement):
            if "reports_data" not in statement:
                return Engine.result(engine, statement)
            device = re.search(r"device IN \('(\w+)'\)", statement)[1]
            part = re.search(r"BETWEEN (\d+) AND (\d+)", statement)
            first, last = map(int, part.groups()) if part else (0, counts[device] - 1)
            asked.append((device, bool(part), first, last))
            return "".join(f"0\t{row}\t1\t2\t3\t4\t{row}\t{row}" + "\t0" * 8 + "\n"
                           for row in range(first, min(last + 1, counts[device])))

        engine.result = result
        out, err = program.compare("--from", engine.url, "--a", "side = long", "--b", "side = short", "--json")
        assert err == "" and [json.loads(out)[side]["reports"] for side in "ab"] == list(counts.values()), (out, err)
        assert asked == [("long", True, 0, REPORTS_AT_ONCE - 1), ("long", True, REPORTS_AT_ONCE, 2 * REPORTS_AT_ONCE - 1),
                         ("short", False, 0, 4)], asked


def check_refused(program):
    with loaded_sides(program) as (engine, expected):
        def refuse(said, words=BOTH, code=1, options=(), **surroundings):
            out, err = program.compare("--from", engine.url, *options, *words, code=code, **surroundings)
            assert out == "" and said in err and err.count("\n") == 1 and err.startswith("qorstat: "), (said, err)
            return err

        # Answers that are not what was asked for: what becomes of the lines, and the reason.
        def in_cell(column, text):
            return lambda lines: ["\t".join(text if place == column else cell for place, cell in
                                            enumerate(lines[0].split("\t")))] + lines[1:]

        def more_reports(lines):
            """Of the first recording that has reports: more than any server can send."""
            rows = [line.split("\t") for line in lines]
            next(row for row in rows if row[6] != "[]")[5] = str((1 << 64) - 1)
            return ["\t".join(row) for row in rows]

        unasked = "not what was asked for"
        cases = [(text, edit, unasked) for text in ASKED[1:] for edit in
                 (lambda lines: lines + ["x"], lambda lines: [line + "\tx" for line in lines], lambda lines: ["<html>"])]
        cases += [
            ("sum(most)", in_cell(1, "many"), "instead of a number"),
            ("SELECT kind, device", in_cell(0, "9"), "unknown kind 9"),
            ("SELECT kind, device", in_cell(6, "[1,x]"), "instead of a number"),
            ("SELECT kind, device", in_cell(6, "1"), "a list of numbers"),
            ("SELECT kind, device", more_reports, "reports are there"),
            ("scalar_data", in_cell(2, "1.5"), "instead of a number"),
            ("scalar_data", in_cell(0, "5"), "rows that were not asked for"),
            ("distribution_data", in_cell(2, "x"), "instead of a number"),
            ("distribution_data", in_cell(2, "nan"), "not a number"),
            ("distribution_data", in_cell(3, "x"), "instead of a number"),
            ("distribution_data", in_cell(3, "0"), "there 0 times"),
            ("distribution_data", in_cell(3, "-1"), "there -1 times"),
            ("distribution_data", in_cell(3, str(1 << 63)), "instead of a number"),
            ("records_data", in_cell(2, "0g"), "hexadecimal"),
            ("records_data", in_cell(2, "0"), "hexadecimal"),
            ("records_data", in_cell(2, "00"), "a record header takes 200 bytes"),
            ("reports_data", in_cell(0, "7000"), "rows that were not asked for"),
            ("reports_data", in_cell(1, "1"), "report 0 is not there, or twice"),
            ("reports_data", in_cell(2, "256"), "too great for its column"),
            ("reports_data", in_cell(8, str(1 << 32)), "too great for its column"),
            ("reports_data", in_cell(9, ""), "instead of a number"),
            ("reports_data", lambda lines: lines[1:], "report 0 is not there, or twice"),
            ("reports_data", lambda lines: lines[:1] + lines, "is not there, or twice"),
            ("reports_data", lambda lines: lines[:-1], "reports are there"),
            ("reports_data", lambda lines: lines[::-1], "only 0 of its"),
            ("reports_data", lambda lines: lines + lines[:1], "rows that were not asked for, or in another order"),
            ("reports_data", lambda lines: ["x" * (17 << 20)], "more than 16 MiB"),
        ]
        for text, edit, said in cases:
            def edited(statement, text=text, edit=edit):
                answer = Engine.result(engine, statement)
                return "\n".join(edit(answer.splitlines())) + "\n" if text in statement and answer else answer

            engine.result = edited
            assert engine.url in refuse(said), (text, said)
        engine.result = lambda statement: Engine.result(engine, statement) + ("0" if "reports_data" in statement else "")
        assert engine.url in refuse(unasked)
        del engine.result
        # A row that is lost, of whichever recording.
        lost = engine.tables["reports_data"].pop(77)
        assert lost["device"] in refuse("is not there, or twice").replace("\\\\", "\\")
        engine.tables["reports_data"].append(lost)
        assert program.compare("--from", engine.url, *BOTH) == (expected, "")
        # Conditions.
        for condition, said in (("side = none", '--a "side = none" holds for none of 8 devices'),
                                ("side IN (old, new)", "--a and --b both hold for the device \"new it's")):
            refuse(said, ("--a", condition, *BOTH[2:]))
        before = len(engine.requests)
        for words, said in ((("--a", "side = ", *BOTH[2:]), "expected a value at byte 7"),
                            (("--a", "side = old", "--b", "x'; DROP TABLE"), "--b"),
                            (BOTH[:2], "--b"), (BOTH[2:], "--a"), ((), "--a"), ((*BOTH, "file"), "--from"),
                            ((*BOTH, "--database", "a;b"), "--database"), ((*BOTH, "--from", engine.url), "--cluster")):
            refuse(said, words, 2)
        for words in ((*BOTH, "."), ("--cluster", "fleet", ".", "--", "."), ("--a", "side = old", ".", "--", ".")):
            out, err = program.compare(*words, code=2)
            assert out == "" and "--from" in err and err.count("\n") == 1, err
        _, err = program.compare("--from", "http://a:secret@b", *BOTH, code=2)
        assert "QORSTAT_CLICKHOUSE_PASSWORD" in err and "secret" not in err, err
        assert len(engine.requests) == before, "nothing is asked before"
        # Servers that let nobody in, have nothing, or are of a cluster.
        refuse("nothing was loaded into the database \"other\"", (*BOTH, "--database", "other"))
        engine.always = (401, {}, b"Code: 193, e.displayText() = DB::Exception: Wrong password\n")
        refuse("Wrong password", environment={"QORSTAT_CLICKHOUSE_USER": "loader", "QORSTAT_CLICKHOUSE_PASSWORD": "s"})
        assert engine.requests[-1][1]["Authorization"].startswith("Basic ")
        engine.always, engine.silent = None, True
        refuse(engine.url, options=("--retry-for", "0", "--timeout", "1"))
        engine.silent, engine.cluster = False, "fleet"
        refuse("the tables are those of a cluster")
        refuse("--from must name a server of each", options=("--cluster", "fleet"))
        engine.stop()
        refuse(engine.url, options=("--retry-for", "0"))


CHECKS = {
    "once": check_once,
    "again": check_again,
    "lost": check_lost,
    "between": check_between,
    "changed": check_changed,
    "away": check_away,
    "other": check_other,
    "slow": check_slow,
    "credentials": check_credentials,
    "clock": check_clock,
    "shards": check_shards,
    "stores": check_stores,
    "labels": check_labels,
    "records": check_records,
    "killed": check_killed,
    "compared": check_compared,
    "parts": check_parts,
    "refused": check_refused,
}


def main(qorstat, examples, check, *arguments):
    with tempfile.TemporaryDirectory() as folder:
        CHECKS[check](Program(qorstat, pathlib.Path(examples), pathlib.Path(folder)), *arguments)


main(*sys.argv[1:])
