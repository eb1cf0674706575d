# powershell completion for @PROG@.
# Load it with: @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor: the program first, the word under the cursor last.
    $words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $program = $words[0]
    $arguments = @($words | Select-Object -Skip 1)
    if ($WordToComplete -eq '') {
        # Older versions drop an empty argument on its way to a native program.
        if ($PSVersionTable.PSVersion -lt [version]'7.3') { $arguments += '""' } else { $arguments += '' }
    } else {
        $arguments[-1] = $WordToComplete
    }

    $lines = @(& $program @REQUEST@ @arguments 2>$null)
    if ($lines.Count -eq 0 -or $lines[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    if ($directive -band 1) { return }

    $results = @($lines | Select-Object -SkipLast 1 | ForEach-Object {
        $value, $description = $_ -split "`t", 2
        if ($value.StartsWith($WordToComplete)) {
            if (-not $description) { $description = $value }
            [System.Management.Automation.CompletionResult]::new($value, $value, 'ParameterValue', $description)
        }
    })
    if ($results.Count -eq 0 -and ($directive -band 4)) {
        # An empty answer would let PowerShell fall back to file names.
        return [System.Management.Automation.CompletionResult]::new($WordToComplete, $WordToComplete, 'ParameterValue', ' ')
    }
    $results
}
