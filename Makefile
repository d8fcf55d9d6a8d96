# The V.E.X. on Linux. `make demo` and `make test` do all the set-up a fresh machine needs.
BUILD      ?= build
BUILD_SAN  ?= build-san
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# Tests at once: most end-to-end scripts spend their time waiting on the real clock (spoken words,
# countdowns, a run's own length), so twice the cores keeps the machine busy without starving them;
# the tests that keep two cores busy by themselves count as two (PROCESSORS).
TEST_JOBS  ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_ARGS ?=

.PHONY: all deps configure program test test-unsanitized check demo menu alarm portcal bench fuzz lint clean install uninstall deb pictures

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Build and test needs on a fresh Debian machine: compilers, CMake, GoogleTest, Google Benchmark,
# ncursesw and tmux (for the terminal tests). Nothing is downloaded when all are present.
# The ALSA library is looked for by its file, as its package name differs between releases; the
# real-time sound tests play through ALSA's own file plugin and need no sound card.
DEPS_PKGS = cmake g++ libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev tmux clang
# clang-tidy for `make lint`; clang-format for the style the lint example checks.
DEPS_PKGS += clang-tidy clang-format
# espeak-ng and sox: the test that the phoneme generator makes the committed recordings.
DEPS_PKGS += espeak-ng sox
# The clear voice (VEX_VOICE=clear) speaks through libespeak-ng.
DEPS_PKGS += libespeak-ng-dev
# groff lints the manual pages; dpkg-dev's dpkg-shlibdeps finds the Debian package's Depends.
DEPS_PKGS += groff-base dpkg-dev
# strace injects a death at each step of an event record and of a set-up save (end-to-end tests).
DEPS_PKGS += strace
# The web view: cpp-httplib (with libssl-dev for its flags and the page hashes), pkg-config to find
# them, and Chromium for the test that opens the page in a real browser.
DEPS_PKGS += libcpp-httplib-dev libssl-dev pkg-config chromium
# The site links' libraries (MQTT, Modbus TCP), and the real broker and clients their tests talk to.
DEPS_PKGS += libmosquitto-dev libmodbus-dev mosquitto mosquitto-clients mbpoll openssl
# curl: the notify push example posts through it to a web server of the test's own.
DEPS_PKGS += curl
deps:
	@missing=""; for p in $(DEPS_PKGS); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	ldconfig -p 2>/dev/null | grep -q 'libasound\.so\.2 ' || missing="$$missing libasound2"; \
	command -v python3 >/dev/null || missing="$$missing python3"; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_ARGS)

$(BUILD_SAN)/CMakeCache.txt:
	cmake -S . -B $(BUILD_SAN) -DVEX_SANITIZE=ON -DVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug

# Every test, then again under AddressSanitizer and UndefinedBehaviorSanitizer: as many at once as
# there are cores, the tests that keep two cores busy themselves counting as two (tests/CMakeLists.txt).
test: all $(BUILD_SAN)/CMakeCache.txt
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(TEST_JOBS)

# Every test (unit and end-to-end) in the normal build only, without the sanitizer pass of `make test`.
test-unsanitized: all
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# While working: the unit cases alone (label unit, without the slow phoneme generator), normal build.
check: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit -LE slow

run:
	mkdir -p run

# The modes build only the program they run, not the tests and benchmarks.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target thevexv1

demo: program run
	cd run && $(abspath $(BUILD))/thevexv1 DEMO

menu: program run
	cd run && $(abspath $(BUILD))/thevexv1 MENU

alarm: program run
	cd run && $(abspath $(BUILD))/thevexv1 ALARM

# Calibrates the game port in run/ and writes the IOSET.DAT that `make alarm` reads.
portcal: configure run
	cmake --build $(BUILD) -j $(JOBS) --target portcal
	cd run && $(abspath $(BUILD))/portcal

# Coverage-guided fuzzing with libFuzzer (clang), FUZZ_SECONDS each: the file readers, the terminal
# key decoder, the typist script and the VEX_* values. The whole library is instrumented in this build.
# The list of targets is tests/fuzz/targets, which tests/CMakeLists.txt reads as well.
FUZZ_SECONDS ?= 30
FUZZ_TARGETS := $(shell grep '^[A-Za-z]' tests/fuzz/targets)
fuzz: deps
	@test -f build-fuzz/CMakeCache.txt || cmake -S . -B build-fuzz -DVEX_FUZZ=ON -DVEX_BENCH=OFF \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	for t in $(FUZZ_TARGETS); do \
	  build-fuzz/tests/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=512 || exit 1; done

# clang-tidy with the checks of .clang-tidy over every source file of the tree, as the build compiles
# it (compile_commands.json); any finding fails. The build comes first for its generated sources.
lint: all
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '$(abspath .)/(src|tools|tests|bench)/' >$(BUILD)/lint.log 2>&1 || \
	  { grep -E 'error:|warning:' -A3 $(BUILD)/lint.log | grep -v 'warnings generated' ; \
	    echo "lint: findings above; the whole output is in $(BUILD)/lint.log" >&2; exit 1; }
	@echo "lint: clean"

# Benchmarks: the Google Benchmark programs, then the whole-process measurements in a terminal.
bench: all
	for b in $(BUILD)/bench/*_bench; do $$b || exit 1; done
	bash bench/demo_idle_cpu.sh $(BUILD) 10
	python3 bench/key_latency.py $(BUILD) 25
	VEX_QUIET_IDLE=off python3 bench/key_latency.py $(BUILD) 25
	bash bench/idle_cpu.sh $(BUILD) 10
	python3 bench/gameport_latency.py $(BUILD) 20
	bash bench/resident_memory.sh $(BUILD)
	python3 bench/demo_soak.py $(BUILD) 50000
	python3 bench/web_latency.py $(BUILD) 25 10
	python3 bench/notify_latency.py $(BUILD) 20

# Installing: PREFIX (default /usr/local) and DESTDIR as usual. The list of what went where is kept
# in INSTALLED, so `make uninstall` (with the same DESTDIR) removes exactly that and nothing else.
PREFIX    ?= /usr/local
INSTALLED ?= $(BUILD)/installed-files.txt
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	cp $(BUILD)/install_manifest.txt "$(INSTALLED)"

uninstall:
	@test -f "$(INSTALLED)" || { echo "uninstall: no $(INSTALLED): nothing was installed from $(BUILD)" >&2; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do rm -f -- "$(DESTDIR)$$f" && echo "removed $(DESTDIR)$$f"; done < "$(INSTALLED)"
	@for d in $$(sed -n 's|\(/doc/thevex\)/.*|\1|p' "$(INSTALLED)" | sort -u); do \
	  rmdir --ignore-fail-on-non-empty "$(DESTDIR)$$d/examples" "$(DESTDIR)$$d/docs/pictures" "$(DESTDIR)$$d/docs" \
	    "$(DESTDIR)$$d" 2>/dev/null || true; done
	rm -f "$(INSTALLED)"

# The Debian package, built by CPack into $(BUILD); its Depends come from dpkg-shlibdeps.
deb: all
	cd $(BUILD) && cpack -G DEB

# The README's pictures, made again from real runs in tmux (needs console-setup-linux for the font).
pictures: all
	bash tools/screenshots/make_pictures.sh $(BUILD) docs/pictures

clean:
	rm -rf $(BUILD) $(BUILD_SAN) build-fuzz
