#!/usr/bin/env python3
"""Lists the mutable process-wide variables under src/: namespace-scope variables (header
`inline`, .cpp file-scope, static data members' definitions), `static inline` members, and
function-local statics. `const`/`constexpr` ones are left out; `thread_local` ones are listed
apart (each thread has its own). Usage: scripts/count-globals.py [--list] [folder...]"""
import pathlib
import re
import sys

NOT_VARIABLE = re.compile(r'^(using|typedef|template|friend|static_assert|class|struct|union|enum|'
                          r'namespace|return|public|private|protected|Q_OBJECT|extern)\b')
SPECIFIERS = re.compile(r'^((static|inline|extern|mutable|volatile)\s+)*')


def strip(text):
    """Blanks comments, literals and preprocessor lines, keeping line numbers."""
    out, i, n = [], 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == '#':
            while i < n and not (text[i] == '\n' and text[i - 1] != '\\'):
                i += 1
            continue
        if c in ' \t':
            out.append(c); i += 1; continue
        at_line_start = c == '\n'
        if text.startswith('//', i):
            while i < n and text[i] != '\n':
                i += 1
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * text.count('\n', i, j)); i = j
        elif text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            k = text.find('(', i)
            end = ')' + text[i + 2:k] + '"'
            j = text.find(end, k); j = n if j < 0 else j + len(end)
            out.append('""' + '\n' * text.count('\n', i, j)); i = j
        elif c in '"\'' and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + c); i = j + 1
        else:
            out.append(c); i += 1
    return ''.join(out)


def untemplate(s):
    """Removes balanced <...> so a template argument's parentheses do not look like a call."""
    prev = None
    while prev != s:
        prev = s
        s = re.sub(r'<[^<>;{}]*>', '', s)
    return s


def judge(stmt, scope):
    """Returns 'global', 'thread' or None for one statement in a scope."""
    s = ' '.join(stmt.split())
    if not s:
        return None
    is_static = re.match(r'^((inline|static|thread_local)\s+)*static\b', s) is not None
    if scope == 'func' and not is_static:
        return None
    if scope == 'class' and not (is_static and re.search(r'\binline\b', s)):
        return None
    if s.startswith('extern') and '=' not in s:
        return None  # a declaration; its definition is counted
    body = SPECIFIERS.sub('', s)
    thread = body.startswith('thread_local')
    body = re.sub(r'^thread_local\s+', '', body)
    body = SPECIFIERS.sub('', body)
    if NOT_VARIABLE.match(body) or re.match(r'^(const|constexpr|constinit\s+const)\b', body):
        return None
    head = untemplate(re.split(r'[={]', body, maxsplit=1)[0])
    head = re.sub(r'\(\s*\*\s*\w+\s*\)', 'FNPTR', head)
    if '(' in head or 'operator' in head or not re.search(r'\w\s*(\[[^]]*\])*\s*$', head):
        return None
    if re.search(r'\*\s*const\s+\w+\s*$', head) or not re.search(r'[\w>*&]\s+[*&]*\s*[\w:]+', head):
        return None
    return 'thread' if thread else 'global'


def scan(path):
    text = strip(path.read_text(errors='replace'))
    found = []
    scopes = ['ns']          # kind of each open brace
    stmt, start_line, line = '', 1, 1
    skip_to_semicolon = [False]
    for c in text:
        if c == '\n':
            line += 1
        if c == '{':
            scope = scopes[-1]
            s = ' '.join(stmt.split())
            if scope in ('ns', 'class'):
                if re.search(r'\bnamespace\b', s) or s.startswith('extern ""'):
                    kind = 'ns'
                elif re.match(r'^(template\s*<.*>\s*)?(class|struct|union)\b', untemplate(s)) and '=' not in s:
                    kind = 'class'
                elif re.match(r'^(enum|typedef enum)\b', s) or skip_to_semicolon[-1]:
                    kind = 'init'
                else:
                    verdict = judge(s, scope)
                    if verdict:
                        found.append((line if not s else start_line, verdict, s))
                        kind = 'init'
                        skip_to_semicolon[-1] = True
                    else:
                        h = untemplate(s)
                        call = min((h.find(p) for p in '()' if p in h), default=-1)
                        if call >= 0 and ('=' not in h or call < h.find('=')):
                            kind = 'func'  # a function's body (default arguments hold '=')
                        else:
                            kind = 'init'  # a brace initializer, an enum's list, a lambda's
                            skip_to_semicolon[-1] = True
            else:
                if skip_to_semicolon[-1] is False and scope == 'func':
                    verdict = judge(s, 'func')
                    if verdict:
                        found.append((start_line, verdict, s))
                kind = 'func'
            scopes.append(kind)
            skip_to_semicolon.append(False)
            stmt = ''
            continue
        if c == '}':
            scopes.pop(); skip_to_semicolon.pop()
            if not skip_to_semicolon[-1]:
                stmt = ''
            continue
        if c == ';':
            if skip_to_semicolon[-1]:
                skip_to_semicolon[-1] = False
            elif scopes[-1] in ('ns', 'class', 'func'):
                verdict = judge(stmt, scopes[-1])
                if verdict:
                    found.append((start_line, verdict, ' '.join(stmt.split())))
            stmt = ''
            continue
        if c == ':' and scopes[-1] == 'class' and re.match(r'^\s*(public|private|protected|signals|slots|public slots|private slots|protected slots)\s*$', stmt):
            stmt = ''
            continue
        if not stmt.strip() and not c.isspace():
            start_line = line
        stmt += c
    return found


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    roots = [pathlib.Path(a) for a in (args or ['src'])]
    files = sorted(p for r in roots for p in r.rglob('*') if p.suffix in ('.h', '.cpp'))
    counts = {'global': 0, 'thread': 0}
    for path in files:
        for line, verdict, s in scan(path):
            counts[verdict] += 1
            if '--list' in sys.argv:
                print(f'{path}:{line}: {verdict}: {s[:110]}')
    print(f"process-wide: {counts['global']}  thread_local (not counted): {counts['thread']}")


if __name__ == '__main__':
    main()
