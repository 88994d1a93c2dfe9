#!/usr/bin/env python3
"""Lists the longest function bodies in the C++ sources under the given folders.

    tools/longest-functions.py [--top N] FOLDER...

Braces are matched with comments, strings and raw strings blanked out; a brace opens a function
when the text before it ends in a parameter list (and no function is open around it already).
Lambdas inside a function count towards that function.
"""
import argparse
import pathlib
import re

SIGNATURE_END = re.compile(
    r"\)\s*(const)?\s*(noexcept)?\s*(override)?\s*(->\s*[\w:<>]+)?\s*(:[^;]*)?$", re.S)
CONTROL = {"if", "for", "while", "switch", "catch"}


def blank(text):
    """The text with comments and literals turned into spaces, lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text.startswith('R"', i) and re.match(r'R"([^(\s]*)\(', text[i:]):
            delimiter = re.match(r'R"([^(\s]*)\(', text[i:]).group(1)
            j = text.find(")" + delimiter + '"', i)
            j = n if j < 0 else j + len(delimiter) + 2
        elif text[i] in "\"'":
            j = i + 1
            while j < n and text[j] != text[i]:
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            out.append(text[i])
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    return "".join(out)


def functions(path):
    text = blank(path.read_text(encoding="utf-8", errors="replace"))
    stack = []  # (offset, signature, is_function)
    for index, ch in enumerate(text):
        if ch == "{":
            head = text[max(0, index - 400):index]
            cut = max(head.rfind(";"), head.rfind("}"), head.rfind("{"))
            signature = head[cut + 1:].strip()
            words = signature.split("(")[0].split()
            is_function = (not any(s[2] for s in stack) and SIGNATURE_END.search(signature)
                           and not (words and words[-1] in CONTROL))
            stack.append((index, signature, bool(is_function)))
        elif ch == "}" and stack:
            start, signature, is_function = stack.pop()
            if is_function:
                first = text.count("\n", 0, start)
                last = text.count("\n", 0, index)
                name = re.sub(r"\s+", " ", signature.split("(")[0]).split(" ")[-1]
                yield last - first + 1, f"{path}:{first + 1}", name


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--top", type=int, default=25)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    found = []
    for folder in args.folders:
        for path in sorted(pathlib.Path(folder).rglob("*.cpp")):
            found.extend(functions(path))
    found.sort(key=lambda f: (-f[0], f[1]))
    for lines, where, name in found[:args.top]:
        print(f"{lines:5d}  {where}  {name}")


if __name__ == "__main__":
    main()
