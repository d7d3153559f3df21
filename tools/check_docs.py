#!/usr/bin/env python3
"""The documents name only what the tree holds: README.md and every docs/*.md.

Usage: tools/check_docs.py [SOURCE_DIR]     (default: the folder above this script)
       tools/check_docs.py --self-test      (the rules below, on documents of its own)

Every problem is printed as "document:line: text: why"; the exit status is 1 if there is any.

What is checked, and the rule for what counts as a path in the tree:

1. Text in backticks outside fenced blocks (it must end on the line it starts on, or the
   line is a problem) is split at white space into words; quotes around a word are
   dropped. A word is a path in the tree when
     - it contains "/", or
     - the backticked text is that one word, and it ends with one of the project's own
       extensions (EXTENSIONS below: .cpp, .h, .cmake, .sh, .py, ...),
   and it is none of these, which are not paths in the tree:
     - a URL, or a word with ":" in it (C++ and Qt scopes, Windows drives, URLs);
     - a word that starts with "/" (absolute paths, PDF names such as /Document), "~", "$",
       "%", "-" (options), "<", or that contains "\\", "=", "<", ">", "(", ")" or "…";
     - a path whose first folder is "build" or "build-*" (what a build makes, not the
       tree).
   So code names (`PDFToolGUI`, `mergeFiles`, `split::kMaxWorkers`), options (`--runs`),
   settings (`LANG=ja_JP.UTF-8`) and file names with other extensions (`pdftool.exe`,
   `THIRD-PARTY-NOTICES.txt`) are never looked up.
   A path with "/" is looked up from the top of the tree; "*", "?" and "[...]" are globs and
   must match at least one file or folder; a trailing "/" asks for a folder. A bare file name
   (no "/") must be the name of a file somewhere in the tree, globs allowed.
2. Fenced blocks whose language is empty, sh, bash, shell or console hold commands (other
   blocks, such as bat or text, are not checked). In each line (a trailing "\\" joins the
   next; "# ..." comments and a leading "$ " are dropped), each command (split at "&&", "||",
   "|" and ";"; leading VAR=value words dropped) is checked: its first word, when it contains
   "/", must be an executable file in the tree (unless it is under a build folder, as in 1),
   otherwise `command -v` must find it; every later word that is a path by the rule of 1
   must be in the tree.
3. Markdown links and images whose target is no URL must name a file or folder relative to
   the document, and a "#anchor" must be the anchor of a heading in the document it names
   (GitHub's rule: lower case, punctuation dropped, spaces to "-").
"""
import fnmatch
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

EXTENSIONS = (".cpp", ".h", ".cmake", ".sh", ".py", ".json", ".md", ".patch", ".in", ".rc",
              ".ico", ".png", ".yml", ".dict")
COMMAND_BLOCKS = ("", "sh", "bash", "shell", "console")
NOT_PATH_START = ("/", "~", "$", "%", "-", "<")
NOT_PATH_CHARS = ("\\", "=", "<", ">", "(", ")", "…", ":")
SKIPPED_FOLDERS = (".git",)


def is_build_output(word):
    first = word.split("/", 1)[0]
    return first == "build" or first.startswith("build-")


def path_word(word, alone):
    """The word as a path in the tree, or None when it is not one by the rule above."""
    word = word.strip("\"'")
    if not word or "://" in word:
        return None
    if word.startswith(NOT_PATH_START) or any(c in word for c in NOT_PATH_CHARS):
        return None
    if "/" in word:
        return None if is_build_output(word) else word
    if alone and word.endswith(EXTENSIONS):
        return word
    return None


class Tree:
    def __init__(self, root):
        self.root = root
        self._names = None

    def names(self):
        """Every file's name in the tree, outside .git and the build folders."""
        if self._names is None:
            self._names = set()
            for folder, dirs, files in os.walk(self.root):
                top = os.path.samefile(folder, self.root)
                dirs[:] = [d for d in dirs if d not in SKIPPED_FOLDERS
                           and not (top and is_build_output(d))]
                self._names.update(files)
        return self._names

    def has(self, path):
        if "/" not in path:
            if any(c in path for c in "*?["):
                return any(fnmatch.fnmatchcase(n, path) for n in self.names())
            return path in self.names()
        folder_only = path.endswith("/")
        full = os.path.join(self.root, path.rstrip("/"))
        matches = glob.glob(full) if any(c in path for c in "*?[") else (
            [full] if os.path.lexists(full) else [])
        return any(os.path.isdir(m) for m in matches) if folder_only else bool(matches)

    def executable(self, path):
        full = os.path.join(self.root, path)
        return os.path.isfile(full) and os.access(full, os.X_OK)


_found = {}


def command_exists(word):
    if word not in _found:
        _found[word] = subprocess.run(["bash", "-c", 'command -v -- "$1"', "_", word],
                                      stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode == 0
    return _found[word]


def anchor_of(heading):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # links: their text
    text = text.replace("`", "").replace("*", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found, seen, fenced = set(), {}, False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.lstrip().startswith("```"):
                fenced = not fenced
            elif not fenced and re.match(r"#{1,6} ", line):
                base = anchor_of(line.lstrip("#").strip())
                n = seen.get(base, 0)
                seen[base] = n + 1
                found.add(base if n == 0 else f"{base}-{n}")
    return found


def commands(line):
    """The commands of one shell line: lists of words, without leading VAR=value words."""
    if line.startswith("$ "):
        line = line[2:]
    try:
        lexer = shlex.shlex(line, posix=True, punctuation_chars=";&|")
        lexer.whitespace_split = True
        lexer.commenters = "#"
        words = list(lexer)
    except ValueError:
        return [line.split()]
    result, current = [], []
    for word in words:
        if word and set(word) <= set(";&|"):
            result.append(current)
            current = []
        else:
            current.append(word)
    result.append(current)
    out = []
    for words in result:
        while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
            words = words[1:]
        if words:
            out.append(words)
    return out


def check_document(tree, doc, shown):
    problems = []
    say = lambda n, text, why: problems.append(f"{shown}:{n}: {text}: {why}")
    with open(doc, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fence, language, pending, open_span = None, "", "", False
    for n, line in enumerate(lines, 1):
        stripped = line.strip()
        if fence is None and stripped.startswith("```"):
            fence, language = "```", stripped[3:].strip().lower()
            continue
        if fence is not None:
            if stripped.startswith("```"):
                fence = None
                continue
            if language not in COMMAND_BLOCKS:
                continue
            if stripped.endswith("\\"):
                pending += stripped[:-1] + " "
                continue
            text, pending = pending + stripped, ""
            for words in commands(text):
                first = words[0]
                if "/" in first:
                    if not is_build_output(first) and not first.startswith(NOT_PATH_START) \
                            and not tree.executable(first):
                        say(n, first, "no executable file of that name in the tree")
                elif not command_exists(first):
                    say(n, first, "no such command (command -v finds none)")
                for word in words[1:]:
                    path = path_word(word, alone=False)
                    if path and not tree.has(path):
                        say(n, word, "no such file or folder in the tree")
            continue
        if line.count("`") % 2:
            open_span = not open_span
            if open_span:
                say(n, line.strip(), "a backticked text runs over the line's end (keep it on "
                                     "one line, so that it is checked)")
        for span in re.findall(r"`([^`]+)`", line):
            words = span.split()
            for word in words:
                path = path_word(word, alone=len(words) == 1)
                if path and not tree.has(path):
                    say(n, f"`{span}`", "no such file or folder in the tree")
        for target in re.findall(r"\]\(([^)\s]+)\)", re.sub(r"`[^`]*`", "", line)):
            if "://" in target or target.startswith("mailto:"):
                continue
            file, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(os.path.dirname(doc), file)) if file else doc
            if not os.path.exists(full):
                say(n, target, "the link names no file or folder")
            elif anchor and full.endswith(".md") and anchor not in anchors(full):
                say(n, target, f"no heading with the anchor #{anchor} in {os.path.basename(full)}")
    return problems


def documents(root):
    found = [os.path.join(root, "README.md")]
    found += sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    return [d for d in found if os.path.isfile(d)]


def check_tree(root):
    tree = Tree(root)
    problems = []
    for doc in documents(root):
        problems += check_document(tree, doc, os.path.relpath(doc, root))
    return problems


def self_test():
    """The rule on a small tree of its own: what must pass, and each fault that must not."""
    good = """# Top

## A heading, with `code`

See [the other](docs/other.md#its-part) and [here](#a-heading-with-code).
![picture](docs/shot.png)
`PDFToolGUI`, `mergeFiles`, `split::kMaxWorkers`, `--runs 5`, `LANG=ja_JP.UTF-8`,
`/Document`, `~/.cache/x`, `$PDFTOOL_QPDF/bin`, `pdftool.exe`, `C:\\Program Files\\x`,
`build-mingw/wine-run.sh`, `https://example.org/a/b`, `qpdf --empty --pages … --`
`src/*.cpp`, `src/main.*`, `src/`, `main.cpp`, `run.sh`, `python3 tools/run.sh --x`

```sh
bash tools/run.sh    # a comment/with/slashes
tools/run.sh --only "a b" && cd src
LANG=C bash tools/run.sh \\
    src/main.cpp
build/app --flag
```

```bat
set X=C:\\nowhere
nosuchprogram.exe
```
"""
    faults = {
        "a missing path": "`src/mian.cpp`",
        "a glob that matches nothing": "`src/*.hpp`",
        "a file where a folder is named": "`src/main.cpp/`",
        "a missing bare file name": "`nowhere.cpp`",
        "a path among words": "`python3 tools/nowhere.py --x`",
        "a missing command": "```sh\nnosuchprogram-9f2 --x\n```",
        "a missing script run": "```sh\nbash tools/nowhere.sh\n```",
        "a script that cannot be run": "```sh\ntools/plain.sh\n```",
        "a missing program after &&": "```sh\ncd src && nosuchprogram-9f2\n```",
        "a backticked text over two lines": "`src/main.cpp\nsrc/mian.cpp` x",
        "a broken link": "[x](docs/nowhere.md)",
        "a broken anchor": "[x](docs/other.md#no-such-part)",
    }
    failed = []
    with tempfile.TemporaryDirectory() as root:
        for path in ("src/main.cpp", "tools/run.sh", "tools/plain.sh", "docs/shot.png"):
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            open(os.path.join(root, path), "w").close()
        os.chmod(os.path.join(root, "tools/run.sh"), 0o755)
        with open(os.path.join(root, "docs/other.md"), "w", encoding="utf-8") as f:
            f.write("# Other\n\n## Its part\n")
        readme = os.path.join(root, "README.md")
        with open(readme, "w", encoding="utf-8") as f:
            f.write(good)
        if check_tree(root):
            failed.append("the good document: " + "; ".join(check_tree(root)))
        for name, text in faults.items():
            with open(readme, "w", encoding="utf-8") as f:
                f.write(good + "\n" + text + "\n")
            if len(check_tree(root)) != 1:
                failed.append(f"{name}: {check_tree(root) or 'not found'}")
    for line in failed:
        print("self-test:", line)
    print(f"self-test: {len(faults) - len(failed) + 1} of {len(faults) + 1} cases as expected")
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = os.path.abspath(argv[1] if len(argv) > 1
                           else os.path.join(os.path.dirname(__file__), ".."))
    problems = check_tree(root)
    for problem in problems:
        print(problem)
    checked = ", ".join(os.path.relpath(d, root) for d in documents(root))
    print(f"{len(problems)} problem(s) in {checked}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
