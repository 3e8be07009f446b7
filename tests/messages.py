"""The launcher's three messages, as the end-to-end tests of both hosts
expect them: one table of lines per stage, with {code}, {description},
{cwd}, {exe} and {data} where the run's values go.

The Windows program shows the lines joined by CR LF, with no line end after
the last; the POSIX host writes each CR LF as LF and ends with a line end.
"""

STAGE_LINES = {
    1: ("{code}",
        "{description}",
        "",
        "ファイル\u3000dir_data.txt を",
        "current directoy  の\u3000{cwd}\u3000に置いて下さい。"),
    2: ("check 3gyoume Dir_of_excel_data$ = {data}",),
    3: ("{code}",
        "{description}",
        "check excel.exe in {exe}",
        "",
        "check mivo.xls in CurDir$ {cwd}",
        "",
        "check Curdir Dir_of_excel_data$ = {data}"),
}


def posix_template(stage):
    """The stage's message on standard error, as a str.format template."""
    return "\n".join(STAGE_LINES[stage]) + "\n"


def windows_message(stage, **values):
    """The text of the stage's box with `values` filled in."""
    return "\r\n".join(line.format(**values) for line in STAGE_LINES[stage])
