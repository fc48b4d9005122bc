#!/usr/bin/perl
# Renders the README's Markdown as plain text for a terminal, wrapped at WIDTH columns (a
# Chinese character takes two): headings underlined, each table row as a block of its
# cells under the column names, code kept as it is but for long lines, which go on after
# a backslash; pictures left out.  Usage: mdtext.pl [WIDTH] < README.md > README.txt
use strict;
use warnings;
use utf8;

my $width = shift(@ARGV) // 78;
binmode STDIN, ':encoding(UTF-8)';
binmode STDOUT, ':encoding(UTF-8)';

sub columns {
    my $n = 0;
    $n += /\p{East_Asian_Width=Wide}|\p{East_Asian_Width=Fullwidth}/ ? 2 : 1 for split //, shift;
    return $n;
}

sub inline {
    local $_ = shift;
    s/!\[[^\]]*\]\([^)]*\)//g; # the pictures are not installed
    s/\[([^\]]+)\]\(#[^)]*\)/$1/g;
    s/\[([^\]]+)\]\(([^)]+)\)/$1 ($2)/g;
    s/`([^`]+)`/$1/g;
    s/\*\*([^*]+)\*\*/$1/g;
    s/(?<![\w*])\*([^*\s][^*]*)\*/$1/g;
    return $_;
}

# Pieces that a line may not be broken inside: a run of narrow characters, or one wide
# character with the punctuation that must stay beside it.
my $opening = qr/[（「『“‘《【]/;
my $closing = qr/[，。、；：？！）」』”’》】]/;
sub pieces {
    my @out;
    for my $c (split //, shift) {
        my $wide = $c =~ /\p{East_Asian_Width=Wide}|\p{East_Asian_Width=Fullwidth}/;
        if (@out && ($c =~ $closing || (!$wide && $out[-1] !~ /\p{East_Asian_Width=Wide}$/)
                     || $out[-1] =~ /$opening$/)) {
            $out[-1] .= $c;
        } else {
            push @out, $c;
        }
    }
    return @out;
}

# Fills lines of $width columns from the text, the first after $first, the rest after $rest.
sub wrap {
    my ($text, $first, $rest) = @_;
    my @lines;
    my $line = $first;
    my $empty = 1;
    for my $word (split ' ', $text) {
        my @parts = pieces($word);
        my $gap = $empty ? '' : ' ';
        for my $part (@parts) {
            if (!$empty && columns($line . $gap . $part) > $width) {
                push @lines, $line;
                $line = $rest;
                $gap = '';
            }
            $line .= $gap . $part;
            $gap = '';
            $empty = 0;
        }
    }
    push @lines, $line unless $empty;
    return map { "$_\n" } @lines;
}

# A code line longer than the width goes on, indented, after a backslash.
sub code {
    my $line = shift;
    my ($indent) = $line =~ /^(\s*)/;
    my @out;
    while (columns($line) > $width) {
        my $cut = 0;
        my $room = $width - 2;
        for my $i (length($indent) + 1 .. length($line) - 1) {
            last if columns(substr($line, 0, $i)) > $room;
            $cut = $i if substr($line, $i, 1) eq ' ';
        }
        last unless $cut;
        push @out, substr($line, 0, $cut) . " \\\n";
        $line = "$indent    " . substr($line, $cut + 1);
    }
    return (@out, "$line\n");
}

sub cells {
    my $row = shift;
    $row =~ s/^\s*\|//;
    $row =~ s/\|\s*$//;
    my @c = map { s/^\s+|\s+$//gr } split /(?<!\\)\|/, $row;
    return map { inline($_) } @c;
}

sub table {
    my ($head, @rows) = @_;
    my @names = cells($head);
    my @out;
    for my $row (@rows) {
        my @c = cells($row);
        next unless grep { length } @c;
        push @out, "\n" if @out;
        push @out, wrap($c[0] eq '' ? '-' : $c[0], '  * ', '    ');
        for my $i (1 .. $#c) {
            next if $c[$i] eq '' || ($i < @names && $c[$i] eq $c[0]);
            my $name = $i < @names && $names[$i] ne '' ? "$names[$i]: " : '';
            push @out, wrap("$name$c[$i]", '      ', '        ');
        }
    }
    return @out;
}

my @lines = <STDIN>;
chomp @lines;
my @out;
my $blank = sub { push @out, "\n" if @out && $out[-1] ne "\n" };
my $i = 0;
while ($i < @lines) {
    my $l = $lines[$i];
    if ($l =~ /^\s*$/) {
        $i++;
    } elsif ($l =~ /^(#+)\s+(.*)$/) {
        my ($level, $title) = (length $1, inline($2));
        $blank->();
        push @out, "\n" if $level <= 2 && @out;
        push @out, "$title\n", ($level <= 2 ? '=' : '-') x columns($title) . "\n", "\n";
        $i++;
    } elsif ($l =~ /^ {4}/) {
        $blank->();
        while ($i < @lines && ($lines[$i] =~ /^ {4}/ || ($lines[$i] =~ /^\s*$/ && $i + 1 < @lines
                                                          && $lines[$i + 1] =~ /^ {4}/))) {
            push @out, code($lines[$i] =~ /^\s*$/ ? '' : $lines[$i]);
            $i++;
        }
        push @out, "\n";
    } elsif ($l =~ /^\|/) {
        my @rows;
        push @rows, $lines[$i++] while $i < @lines && $lines[$i] =~ /^\|/;
        my $head = shift @rows;
        shift @rows if @rows && $rows[0] =~ /^\|[\s|:-]+\|?\s*$/;
        my @block = table($head, @rows);
        $blank->();
        push @out, @block, "\n" if @block;
    } elsif ($l =~ /^(\s*)- (.*)$/) {
        my ($depth, $text) = (length $1, $2);
        $i++;
        $text .= ' ' . ($lines[$i++] =~ s/^\s+//r)
            while $i < @lines && $lines[$i] =~ /^ {2,3}\S/ && $lines[$i] !~ /^\s*- /;
        my $pad = ' ' x ($depth + 2);
        push @out, wrap(inline($text), "$pad- ", "$pad  ");
        push @out, "\n" if $i >= @lines || $lines[$i] !~ /^\s*- /;
    } else {
        my $text = $l;
        $i++;
        while ($i < @lines && $lines[$i] !~ /^\s*$/ && $lines[$i] !~ /^(#|\||\s*- | {4})/) {
            $text .= ' ' . $lines[$i++];
        }
        my @para = wrap(inline($text), '', '');
        push @out, @para, "\n" if @para;
    }
}
pop @out while @out && $out[-1] eq "\n";
print @out;
