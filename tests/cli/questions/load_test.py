#!/usr/bin/env python3
"""Tests `qorstat load` against a small HTTP server that plays the engine, and fails where it is told to.

    load_test.py QORSTAT EXAMPLES (once | again | lost | away | other | slow | credentials | clock | shards | stores |
                                   killed ROUNDS)

once         every row and mark of a load, and nothing on the second one
again        inserts and marks that fail after, before and while they are stored
lost         a server that does not come back, and the load that finishes
away         a server that is not there at all
other        servers that are something else
slow         a server that does not answer
credentials  who says who loads
clock        a clock that comes later
shards       two servers of a cluster, and one of them away
stores       the newest store of each device
killed       loads that are killed at random moments and repeated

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
import signal
import socket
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
MARK_TYPES = dict(zip(MARK_COLUMNS, ("text", "<Q", "<B", "text", "<q", "<Q", "<Q?", "<Q?", "<Q", "<Q", "<B", "<Q?", "<Q?",
                                     "<Q?", "list", "<Q")))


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


def marks_in(data):
    source, rows = Bytes(data), []
    while not source.is_at_end:
        rows.append({name: source.cell(MARK_TYPES[name]) for name in MARK_COLUMNS})
    return rows


class Engine:
    """Keeps what is inserted, as the engine does. `faults` says what becomes of the next inserts into a table: "before"
    answers with an error, "after" stores the rows and then does, "cut" stores them and closes the connection, "half"
    stores half of them and closes it."""

    def __init__(self, cluster=None, own_shard=1):
        self.cluster, self.own_shard = cluster, own_shard
        self.tables = collections.defaultdict(list)
        self.present = set()
        self.faults = collections.defaultdict(list)
        self.always = None   # an answer to everything: (status, headers, body)
        self.silent = False
        self.requests = []   # (statement, headers)
        self.pause = 0.0     # of each insert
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
        return self.reply(handler, 200, {}, self.result(statement).encode())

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
        rows = native_rows(body) if form == "Native" else marks_in(body)
        assert rows and list(rows[0]) == columns.split(", "), (table, columns)
        time.sleep(self.pause)
        with self.lock:
            fault = self.faults[table].pop(0) if self.faults[table] else None
            stored = {"before": [], "half": rows[:len(rows) // 2]}.get(fault, rows)
            self.tables[table] += stored
        if fault in ("cut", "half"):
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)
        elif fault:
            self.reply(handler, 500, {}, b"Code: 241, e.displayText() = DB::Exception: Memory limit exceeded\n")
        else:
            self.reply(handler, 200, {}, b"")

    def result(self, statement):
        if statement.startswith("SELECT 'qorstat', version()"):
            return "qorstat\t18.16.1\n"
        if "FROM system.tables" in statement:
            return "".join(name + "\n" for name in self.present)
        if "FROM system.clusters WHERE" in statement:
            if f"'{self.cluster}'" not in statement:
                return ""
            return "".join(f"{shard}\t1\t{int(shard == self.own_shard)}\n" for shard in (1, 2))
        if "FROM system.clusters" in statement:
            return f"{self.cluster}\n" if self.cluster else ""
        made = re.search(r"CREATE (?:TABLE|VIEW) IF NOT EXISTS qor\.(\w+)", statement)
        if made:
            self.present.add(made[1])
        if re.search(r"^CREATE (TABLE|VIEW|DATABASE) ", statement, re.M):
            return ""
        asked = re.match(r"SELECT (.*) FROM qor\.dumps_data WHERE dump IN \(([\d,]+)\) FORMAT TabSeparated$", statement)
        assert asked, statement
        hashes = {int(text) for text in asked[2].split(",")}

        def cell(value):
            return "\\N" if value is None else str(value).replace(" ", "")

        return "".join("\t".join(cell(row[name]) for name in asked[1].split(", ")) + "\n"
                       for row in self.tables["dumps_data"] if row["dump"] in hashes)

    def inserts(self):
        return [statement for statement, _ in self.requests if statement.startswith("INSERT")]

    def newest_marks(self):
        """The marks that count, by kind, device and hash."""
        marks = {}
        for mark in sorted(self.tables["dumps_data"], key=lambda mark: mark["version"]):
            marks[mark["kind"], mark["device"], mark["dump"]] = mark
        return marks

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
    for row in engine.counted("reports_data"):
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
            ((200, {}, b"x" * (17 << 20)), "more than 16 MiB"),
        ):
            engine.always = answer
            out, err = program.load([engine], [dump], "--retry-for", "0", code=1)
            assert out == "" and err.count("\n") == 1 and said in err and engine.url in err, (answer[0], out, err)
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


CHECKS = {
    "once": check_once,
    "again": check_again,
    "lost": check_lost,
    "away": check_away,
    "other": check_other,
    "slow": check_slow,
    "credentials": check_credentials,
    "clock": check_clock,
    "shards": check_shards,
    "stores": check_stores,
    "killed": check_killed,
}


def main(qorstat, examples, check, *arguments):
    with tempfile.TemporaryDirectory() as folder:
        CHECKS[check](Program(qorstat, pathlib.Path(examples), pathlib.Path(folder)), *arguments)


main(*sys.argv[1:])
